#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** Little-endian stores for the pedal's wire formats, byte by byte so that neither the host's byte order
    nor a struct's layout matters. The loads are JUCE's ByteOrder::littleEndianInt and littleEndianShort,
    which work the same way. */
namespace WireBytes
{
inline void writeUInt32 (juce::uint32 value, juce::uint8* destination) noexcept
{
    for (int byteIndex = 0; byteIndex < 4; ++byteIndex)
        destination[byteIndex] = (juce::uint8) (value >> (8 * byteIndex));
}

inline void writeUInt16 (juce::uint16 value, juce::uint8* destination) noexcept
{
    destination[0] = (juce::uint8) value;
    destination[1] = (juce::uint8) (value >> 8);
}
} // namespace WireBytes
