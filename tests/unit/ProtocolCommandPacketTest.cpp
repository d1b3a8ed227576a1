/*
 * Tests the command packet in both directions against one table of packets and their exact bytes:
 * writing must produce the bytes and parsing them must give the packet back. A further test
 * changes valid packets in one respect at a time and expects parsing to refuse them.
 */
#include "protocol/CommandPacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

/** Writes the packet into a buffer pre-filled with a marker, so bytes written past the packet show. */
Bytes writeIntoMarkedBuffer (const CommandPacket& packet, int& bytesWritten)
{
    // The longest packet here is 16 bytes, so 64 leaves plenty of marked bytes behind it, and 0xEE
    // occurs in none of the expected packets.
    Bytes buffer (64, 0xEE);
    bytesWritten = packet.writeTo (buffer.data());
    return buffer;
}

struct WireCase
{
    const char* name;
    CommandPacket packet;
    Bytes wire;
};

// The short form is 8 bytes, magic and opcode; the long form adds the record index and the length,
// 4 bytes each. Low bytes come first: 10000 is 0x2710 and is written 10 27 00 00. The last row
// gives each byte of the long fields its own value, so swapped bytes or fields show.
const std::vector<WireCase> wireCases {
    { "devInfo", CommandPacket::makeShort (opDevInfo), { 0x43, 0x4D, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00 } },
    { "wavInfo", CommandPacket::makeShort (opWavInfo), { 0x43, 0x4D, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00 } },
    { "readWavData", CommandPacket::makeLong (opReadWavData, 2, 0), { 0x43, 0x4D, 0x44, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
    { "sendWavData", CommandPacket::makeLong (opSendWavData, 7, 10000), { 0x43, 0x4D, 0x44, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00 } },
    { "every byte of the long fields", CommandPacket::makeLong (opSendWavData, 0x04030201, 0xD4C3B2A1), { 0x43, 0x4D, 0x44, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0xA1, 0xB2, 0xC3, 0xD4 } },
};
} // namespace

TEST (ProtocolCommandPacket, WireBytesAreExactlyThePacketInLittleEndian)
{
    for (const auto& wireCase : wireCases)
    {
        SCOPED_TRACE (wireCase.name);

        int bytesWritten = 0;
        const auto buffer = writeIntoMarkedBuffer (wireCase.packet, bytesWritten);

        // Must hold before the count is used below to form the end of an iterator range.
        ASSERT_EQ (bytesWritten, (int) wireCase.wire.size());
        EXPECT_EQ (wireCase.packet.getWireSize(), bytesWritten);
        EXPECT_EQ (Bytes (buffer.begin(), buffer.begin() + bytesWritten), wireCase.wire);

        // Nothing beyond the packet is touched: the short form must not leak the long form's fields.
        for (auto index = (size_t) bytesWritten; index < buffer.size(); ++index)
            EXPECT_EQ (buffer[index], 0xEE) << "byte " << index;
    }
}

TEST (ProtocolCommandPacket, ParsingTheWireBytesGivesThePacketBack)
{
    for (const auto& wireCase : wireCases)
    {
        SCOPED_TRACE (wireCase.name);

        CommandPacket parsed;
        ASSERT_TRUE (CommandPacket::parse (wireCase.wire.data(), (int) wireCase.wire.size(), parsed));
        EXPECT_EQ (parsed.magic, CommandPacket::magicValue);
        EXPECT_EQ (parsed.opcode, wireCase.packet.opcode);
        // For the short form, which carries no such fields, this and the next check expect the
        // values that makeShort gives them.
        EXPECT_EQ (parsed.recordIndex, wireCase.packet.recordIndex);
        EXPECT_EQ (parsed.length, wireCase.packet.length);
    }
}

TEST (ProtocolCommandPacket, ParsingRejectsWhatIsNotACommand)
{
    const Bytes shortWavInfo { 0x43, 0x4D, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00 };
    const Bytes longReadWavData { 0x43, 0x4D, 0x44, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };

    // Takes the bytes by value, so the valid packet stays intact for the next row.
    const auto withByteChanged = [] (Bytes bytes, size_t index, juce::uint8 value)
    {
        bytes[index] = value;
        return bytes;
    };

    const auto resized = [] (Bytes bytes, size_t newSize)
    {
        bytes.resize (newSize, 0);
        return bytes;
    };

    // Length and opcode must agree: 16 bytes are right for a long command, but not with the opcode
    // of a short one, and the reverse holds for 8.
    const std::vector<std::pair<const char*, Bytes>> rejected {
        { "lower-case magic", withByteChanged (shortWavInfo, 0, 'c') },
        { "magic without its zero byte", withByteChanged (shortWavInfo, 3, ' ') },
        { "unknown opcode", withByteChanged (shortWavInfo, 4, 0x04) },
        { "opcode with a high byte set", withByteChanged (shortWavInfo, 7, 0x01) },
        { "short form padded to 16 bytes", resized (shortWavInfo, 16) },
        { "long form cut to 8 bytes", resized (longReadWavData, 8) },
        { "long form with a byte too many", resized (longReadWavData, 17) },
        { "fewer than 8 bytes", resized (shortWavInfo, 7) },
        { "nothing", {} },
    };

    for (const auto& [name, bytes] : rejected)
    {
        SCOPED_TRACE (name);

        // Filled with values that appear in none of the rejected inputs, so a field written before
        // the refusal would show.
        auto parsed = CommandPacket::makeLong (opSendWavData, 99, 99);
        // For the empty row data() may be null, so the size has to be checked before a byte is
        // read.
        EXPECT_FALSE (CommandPacket::parse (bytes.data(), (int) bytes.size(), parsed));
        EXPECT_EQ (parsed.recordIndex, 99u) << "a rejected packet leaves the result alone";
    }
}
