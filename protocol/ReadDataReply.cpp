/*
 * Converts the reply to and from two 32-bit fields at offsets 0 and 4; fromBytes checks no length,
 * so callers must supply eight bytes.
 */
#include "ReadDataReply.h"
#include "WireBytes.h"

ReadDataReply ReadDataReply::fromBytes (const juce::uint8* source) noexcept
{
    ReadDataReply reply;
    reply.reserved = juce::ByteOrder::littleEndianInt (source);
    reply.dataLength = juce::ByteOrder::littleEndianInt (source + 4);
    return reply;
}

void ReadDataReply::writeTo (juce::uint8* destination) const noexcept
{
    WireBytes::writeUInt32 (reserved, destination);
    WireBytes::writeUInt32 (dataLength, destination + 4);
}
