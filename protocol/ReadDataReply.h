#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The pedal's answer to opReadWavData: how many bytes of phrase follow. 8 little-endian bytes. */
struct ReadDataReply
{
    static constexpr int wireSize = 8;

    juce::uint32 reserved = 0;
    juce::uint32 dataLength = 0;

    static ReadDataReply fromBytes (const juce::uint8* source) noexcept;
    void writeTo (juce::uint8* destination) const noexcept;
};
