#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

//==============================================================================
/**
    A phrase decoded once into memory, ready to be played: its frames as floats, in its own sample rate
    and channel count. Made from the WAV bytes the pedal sends or an import would send, on any thread;
    once made it never changes, so the audio thread reads it without a lock.
*/
class PlayablePhrase final
{
public:
    PlayablePhrase (juce::AudioBuffer<float> samples, double sampleRate);

    /** Decodes the bytes of a WAV file. On failure returns nullptr and says why in error. */
    static std::shared_ptr<const PlayablePhrase> fromWavBytes (const void* data, size_t numBytes, juce::String& error);

    /** Reads and decodes a WAV file. On failure returns nullptr and says why in error. */
    static std::shared_ptr<const PlayablePhrase> fromWavFile (const juce::File& file, juce::String& error);

    const juce::AudioBuffer<float>& getSamples() const noexcept { return samples; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumFrames() const noexcept { return samples.getNumSamples(); }
    int getNumChannels() const noexcept { return samples.getNumChannels(); }
    double getLengthInSeconds() const noexcept { return getNumFrames() / sampleRate; }

    /** More channels than any pedal's phrase has: a header that claims more is damage. */
    static constexpr int maxChannels = 128;

private:
    const juce::AudioBuffer<float> samples;
    const double sampleRate;
};
