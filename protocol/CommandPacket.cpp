/*
 * Converts a pedal command between its fields and its little-endian wire bytes. The opcode alone
 * decides the form in both directions: writeTo emits 8 or 16 bytes by it, and parse demands that
 * the byte count match it.
 */
#include "CommandPacket.h"
#include "WireBytes.h"

//==============================================================================
CommandPacket CommandPacket::makeShort (PedalOpcode opcode) noexcept
{
    CommandPacket packet;
    packet.opcode = opcode;
    return packet;
}

CommandPacket CommandPacket::makeLong (PedalOpcode opcode, juce::uint32 recordIndex, juce::uint32 length) noexcept
{
    CommandPacket packet;
    packet.opcode = opcode;
    packet.recordIndex = recordIndex;
    packet.length = length;
    return packet;
}

int CommandPacket::writeTo (juce::uint8* destination) const noexcept
{
    WireBytes::writeUInt32 (magic, destination);
    WireBytes::writeUInt32 (opcode, destination + 4);

    if (! isLongForm())
        return shortSize;

    WireBytes::writeUInt32 (recordIndex, destination + 8);
    WireBytes::writeUInt32 (length, destination + 12);
    return longSize;
}

bool CommandPacket::parse (const juce::uint8* source, int numBytes, CommandPacket& result) noexcept
{
    if (source == nullptr || numBytes < shortSize)
        return false;

    CommandPacket packet;
    packet.magic = juce::ByteOrder::littleEndianInt (source);
    packet.opcode = juce::ByteOrder::littleEndianInt (source + 4);

    // The size check below derives the form from the opcode, so an unknown opcode has to be
    // refused first; it would pass for a short packet.
    if (packet.magic != magicValue || packet.opcode > opReadWavData)
        return false;

    // A command travels alone in its transfer, so its size on the wire is exact.
    if (numBytes != packet.getWireSize())
        return false;

    if (packet.isLongForm())
    {
        packet.recordIndex = juce::ByteOrder::littleEndianInt (source + 8);
        packet.length = juce::ByteOrder::littleEndianInt (source + 12);
    }

    // The result is assigned only here, so a refused packet leaves the caller's object as it was.
    result = packet;
    return true;
}
