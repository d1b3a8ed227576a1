#pragma once

#include "PhraseVoice.h"

#include <functional>

//==============================================================================
/**
    Plays phrases on the computer through the system's audio output (JUCE's AudioDeviceManager on its
    default output, or the one the user chose): once or looping, started and stopped from the message
    thread without waiting on the audio thread, and without any lock the transfer jobs take.

    Where no output can be opened the player says why (getUnavailableReason) and playing does nothing.
*/
class PhrasePlayer final : private juce::ChangeListener,
                           private juce::Timer
{
public:
    /** When to open the output: in the constructor, or once the message loop runs again (so that a window
        that makes a player shows at once, and the output is opened after it). */
    enum class Opening
    {
        now,
        fromMessageLoop
    };

    /** Opens the output named in savedOutputState (what createOutputState gave earlier), or the default
        output when that is nullptr or names one that is not there. */
    explicit PhrasePlayer (const juce::XmlElement* savedOutputState = nullptr, Opening opening = Opening::now);
    ~PhrasePlayer() override;

    //==============================================================================
    /** True when an output is open and playback can be heard. */
    bool isAvailable() const noexcept { return unavailableReason.isEmpty(); }

    /** Why playback is off, in a sentence for a control's help text; empty when it is available. */
    juce::String getUnavailableReason() const { return unavailableReason; }

    //==============================================================================
    /** Plays a decoded phrase from its first frame. Does nothing while no output is available. */
    void play (std::shared_ptr<const PlayablePhrase> phrase, bool shouldLoop);

    /** Plays a WAV file: it is decoded on the player's own thread (once: the last one decoded is kept)
        and starts as soon as it is, unless stop or another play came first. When it cannot be decoded,
        onFailure hears why, on the message thread. */
    void playFile (const juce::File& wavFile, bool shouldLoop, std::function<void (const juce::String&)> onFailure = {});

    void stop();
    void setLooping (bool shouldLoop) noexcept { voice.setLooping (shouldLoop); }
    bool isLooping() const noexcept { return voice.isLooping(); }

    /** True while a phrase plays, and while a file asked for is still being decoded. */
    bool isPlaying() const noexcept { return voice.isPlaying() || pendingFile != juce::File(); }

    /** The file that plays (or is being decoded for playing); empty for a phrase given decoded. */
    juce::File getPlayingFile() const { return isPlaying() ? playingFile : juce::File(); }

    /** Where the phrase that plays has got to, in its own frames; 0 until its first block has played. */
    int getPlayPosition() const noexcept { return voice.getPlayPosition(); }

    /** Called on the message thread when playing starts or stops and when the output changes. */
    std::function<void()> onStateChange;

    //==============================================================================
    /** The device manager, for a dialog that chooses the output. */
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    /** The output chosen, to be given to the constructor next time; nullptr while it is the default. */
    std::unique_ptr<juce::XmlElement> createOutputState() const { return deviceManager.createStateXml(); }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void openOutput (const juce::XmlElement* savedOutputState);
    void updateAvailability (const juce::String& openError);
    void decoded (const juce::File& file, std::shared_ptr<const PlayablePhrase> phrase, const juce::String& error);

    juce::AudioDeviceManager deviceManager;
    PhraseVoice voice;
    juce::String unavailableReason;

    juce::ThreadPool decodingThread { 1 };
    juce::File pendingFile, playingFile;
    bool pendingLoop = false;
    std::function<void (const juce::String&)> pendingFailure;

    // The last file decoded, kept so that playing it again starts at once.
    juce::File decodedFile;
    juce::Time decodedFileTime;
    juce::int64 decodedFileSize = 0;
    std::shared_ptr<const PlayablePhrase> decodedPhrase;

    bool wasPlaying = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PhrasePlayer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhrasePlayer)
};
