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

    /** True when the format and limits are complete enough to prepare and send a phrase: rate, channels,
        capacity and block size non-zero, and a bit depth that is a non-zero multiple of 8. */
    bool isUsableForImport() const noexcept;

    bool operator== (const WavInfo& other) const noexcept;
    bool operator!= (const WavInfo& other) const noexcept { return ! operator== (other); }
};
