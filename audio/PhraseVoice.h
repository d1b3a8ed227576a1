#pragma once

#include "PlayablePhrase.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <vector>

//==============================================================================
/**
    The part of playback that runs on the audio device's thread: it plays one PlayablePhrase from memory
    into the device's outputs, once or looping with no gap at the wrap, resampled only where the device's
    rate differs from the phrase's.

    The message thread hands over what to play through atomics alone: it never waits for the audio
    thread, and the audio thread never waits, allocates or frees. What the audio thread may still be
    reading is freed only once it has let go of it (see releaseUnusedRequests).
*/
class PhraseVoice final : public juce::AudioIODeviceCallback
{
public:
    PhraseVoice();
    ~PhraseVoice() override;

    //==============================================================================
    // Called on the message thread.

    /** Starts the phrase from its first frame, replacing whatever plays. */
    void play (std::shared_ptr<const PlayablePhrase> phrase, bool shouldLoop);

    /** Silence from the next block on. */
    void stop();

    /** Changes between once and looping without moving the playing position. */
    void setLooping (bool shouldLoop) noexcept { looping = shouldLoop; }
    bool isLooping() const noexcept { return looping; }

    /** True from play until stop, or until a phrase played once has ended. */
    bool isPlaying() const noexcept;

    /** The phrase that plays or last played, or nullptr. */
    std::shared_ptr<const PlayablePhrase> getPhrase() const;

    /** Where in the phrase that plays the device has got to, in the phrase's frames: 0 until the audio
        thread has played its first block. */
    int getPlayPosition() const noexcept;

    /** Frees the phrases handed over earlier that the audio thread no longer reads. */
    void releaseUnusedRequests();

    //==============================================================================
    /** Fills the outputs with the next frames; the device's callback, and what the tests call. */
    void renderNextBlock (float* const* outputs, int numOutputs, int numFrames) noexcept;

    /** The rate the outputs run at; set by the device as it starts. */
    void setOutputSampleRate (double rate) noexcept { outputSampleRate = rate; }

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                           int numInputChannels,
                                           float* const* outputChannelData,
                                           int numOutputChannels,
                                           int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

private:
    /** One start of a phrase; made and freed on the message thread, read by the audio thread. */
    struct Request
    {
        Request (std::shared_ptr<const PlayablePhrase> phraseToPlay, juce::uint64 requestId);

        const std::shared_ptr<const PlayablePhrase> phrase;
        const juce::uint64 id;
        // Touched by the audio thread only.
        std::vector<juce::LagrangeInterpolator> interpolators;
    };

    Request* acquireRequest() noexcept;
    void renderRequest (Request& request, float* const* outputs, int numOutputs, int numFrames) noexcept;

    std::atomic<Request*> requested { nullptr };
    std::atomic<Request*> inUse { nullptr };
    std::atomic<juce::uint64> finishedId { 0 };
    std::atomic<bool> looping { false };
    std::atomic<double> outputSampleRate { 44100.0 };
    // The position with the low 32 bits of the id of the request it belongs to, so that a position of
    // an earlier request is never taken for one of the current.
    std::atomic<juce::uint64> playPosition { 0 };

    // The message thread's own.
    std::vector<std::unique_ptr<Request>> requests;
    juce::uint64 nextRequestId = 1;

    // The audio thread's own.
    juce::uint64 currentId = 0;
    juce::int64 position = 0;
    double currentRatio = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhraseVoice)
};
