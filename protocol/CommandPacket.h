#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** The pedal's commands. Every exchange starts with opDevInfo and opWavInfo and sends at most one of
    the two data commands after them. */
enum PedalOpcode : juce::uint32
{
    opDevInfo = 0,
    opWavInfo = 1,
    opSendWavData = 2,
    opReadWavData = 3
};

//==============================================================================
/**
    A command as it goes to the pedal: "CMD\0", the opcode and, for the two data commands, the slot and a
    byte count. Little-endian on the wire, 8 bytes in the short form and 16 in the long one.
*/
struct CommandPacket
{
    static constexpr juce::uint32 magicValue = 0x00444D43;
    static constexpr int shortSize = 8;
    static constexpr int longSize = 16;

    juce::uint32 magic = magicValue;
    juce::uint32 opcode = opDevInfo;
    juce::uint32 recordIndex = 0;
    juce::uint32 length = 0;

    static CommandPacket makeShort (PedalOpcode opcode) noexcept;
    static CommandPacket makeLong (PedalOpcode opcode, juce::uint32 recordIndex, juce::uint32 length) noexcept;

    /** The data commands travel in the long form, the others in the short one. */
    bool isLongForm() const noexcept { return opcode == opSendWavData || opcode == opReadWavData; }
    int getWireSize() const noexcept { return isLongForm() ? longSize : shortSize; }

    /** Writes the wire bytes into a buffer of at least getWireSize() bytes and returns their number. */
    int writeTo (juce::uint8* destination) const noexcept;

    /** Reads a packet back from wire bytes; false when they are not a well-formed command. */
    static bool parse (const juce::uint8* source, int numBytes, CommandPacket& result) noexcept;
};
