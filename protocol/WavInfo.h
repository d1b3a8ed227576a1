#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The pedal's answer to opWavInfo: its phrase slots and the format and limits of a phrase.
    Exactly 24 little-endian bytes on the wire; the first four are not interpreted.
*/
struct WavInfo
{
    static constexpr int wireSize = 24;

    juce::uint32 reserved = 0;
    juce::uint32 recordCount = 0;
    juce::uint32 sampleRate = 0;
    juce::uint16 bitsPerSample = 0;
    juce::uint16 numChannels = 0;
    juce::uint32 maxSamples = 0;
    juce::uint32 blockSize = 0;

    static WavInfo fromBytes (const juce::uint8* source) noexcept;
    void writeTo (juce::uint8* destination) const noexcept;

    /** The sample rates a phrase may have. A pedal that claims a rate outside them is broken or hostile:
        1 Hz would turn a minute of audio into a few samples after allocating hundreds of megabytes. */
    static constexpr juce::uint32 minSampleRate = 8000;
    static constexpr juce::uint32 maxSampleRate = 384000;

    /** The most channels a phrase may have; the WAV writer describes no more. */
    static constexpr juce::uint16 maxNumChannels = 128;

    /** True when the format and limits are ones a phrase can be prepared and sent in: a sample rate
        from minSampleRate to maxSampleRate, 1 to maxNumChannels channels, a bit depth the WAV writer
        writes (8, 16, 24 or 32), and a non-zero capacity and block size. */
    bool isUsableForImport() const noexcept;

    bool operator== (const WavInfo& other) const noexcept;
    bool operator!= (const WavInfo& other) const noexcept { return ! operator== (other); }
};
