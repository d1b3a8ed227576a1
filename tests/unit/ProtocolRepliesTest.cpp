/*
 * Checks how the pedal's fixed-size replies turn from little-endian bytes into structs and back,
 * with no USB device involved. A byte table is decoded with fromBytes, compared field by field,
 * encoded again with writeTo and compared with the same table, so both directions are held to one
 * layout. The decoded WavInfo then serves as the known-good value from which the import check is
 * probed, one spoilt field at a time. The last test covers the text made from libusb error codes.
 */
#include "protocol/PedalExchange.h"
#include "protocol/ReadDataReply.h"
#include "protocol/WavInfo.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

// Every byte differs, so a field read from the wrong offset or in the wrong order shows.
const Bytes wavInfoWire {
    0x01,
    0x02,
    0x03,
    0x04, // not interpreted
    0x08,
    0x00,
    0x00,
    0x00, // recordCount 8
    0x80,
    0xBB,
    0x00,
    0x00, // sampleRate 48000
    0x18,
    0x00, // bitsPerSample 24
    0x02,
    0x00, // numChannels 2
    0x00,
    0x1B,
    0xB7,
    0x00, // maxSamples 12000000
    0x00,
    0x10,
    0x00,
    0x00, // blockSize 4096
};
} // namespace

TEST (ProtocolReplies, WavInfoReadsEachFieldAtItsOffset)
{
    // Fatal, because fromBytes gets a bare pointer without a length: a table shorter than wireSize
    // would be read past its end.
    ASSERT_EQ ((int) wavInfoWire.size(), WavInfo::wireSize);

    const auto info = WavInfo::fromBytes (wavInfoWire.data());

    // The bytes 01 02 03 04 are read least significant first; the opposite order would give
    // 0x01020304.
    EXPECT_EQ (info.reserved, 0x04030201u);
    EXPECT_EQ (info.recordCount, 8u);
    EXPECT_EQ (info.sampleRate, 48000u);
    EXPECT_EQ (info.bitsPerSample, 24);
    EXPECT_EQ (info.numChannels, 2);
    EXPECT_EQ (info.maxSamples, 12000000u);
    EXPECT_EQ (info.blockSize, 4096u);

    // Four extra bytes of 0xEE behind the 24 of the reply show a writeTo that runs past wireSize.
    Bytes written (WavInfo::wireSize + 4, 0xEE);
    info.writeTo (written.data());
    EXPECT_EQ (Bytes (written.begin(), written.begin() + WavInfo::wireSize), wavInfoWire);
    EXPECT_EQ (Bytes (written.begin() + WavInfo::wireSize, written.end()), Bytes (4, 0xEE));
}

TEST (ProtocolReplies, WavInfoIsUsableForImportOnlyWithACompleteFormat)
{
    const auto complete = WavInfo::fromBytes (wavInfoWire.data());
    // If the starting value were refused already, each spoilt copy below would be refused too and
    // the cases would show nothing.
    ASSERT_TRUE (complete.isUsableForImport());

    // Each entry spoils a single field. The lambdas capture nothing, which is what lets them
    // convert to plain function pointers.
    const std::vector<std::pair<const char*, void (*) (WavInfo&)>> incomplete {
        { "no sample rate", [] (WavInfo& info)
          {
              info.sampleRate = 0;
          } },
        { "no channels", [] (WavInfo& info)
          {
              info.numChannels = 0;
          } },
        { "no capacity", [] (WavInfo& info)
          {
              info.maxSamples = 0;
          } },
        { "no block size", [] (WavInfo& info)
          {
              info.blockSize = 0;
          } },
        { "no bit depth", [] (WavInfo& info)
          {
              info.bitsPerSample = 0;
          } },
        { "bit depth not whole bytes", [] (WavInfo& info)
          {
              info.bitsPerSample = 12;
          } },
        { "bit depth the writer does not write", [] (WavInfo& info)
          {
              // 40 bits are five whole bytes, so this value passes the whole-byte rule that stops
              // 12 and needs a refusal of its own.
              info.bitsPerSample = 40;
          } },
        { "a sample rate of 1 Hz", [] (WavInfo& info)
          {
              info.sampleRate = 1;
          } },
        { "a sample rate just below 8 kHz", [] (WavInfo& info)
          {
              // 7999 and 384001 lie one outside the limits; 8000 and 384000 are in the accepted
              // list below. 129 channels stand against 128 in the same way.
              info.sampleRate = 7999;
          } },
        { "a sample rate just above 384 kHz", [] (WavInfo& info)
          {
              info.sampleRate = 384001;
          } },
        { "the largest sample rate the wire holds", [] (WavInfo& info)
          {
              info.sampleRate = 0xffffffff;
          } },
        { "more channels than the writer describes", [] (WavInfo& info)
          {
              info.numChannels = 129;
          } },
        { "the most channels the wire holds", [] (WavInfo& info)
          {
              info.numChannels = 0xffff;
          } },
    };

    for (const auto& [name, spoil] : incomplete)
    {
        SCOPED_TRACE (name);
        auto info = complete;
        spoil (info);
        EXPECT_FALSE (info.isUsableForImport());
        // Shows that the case really changed the copy, and that the comparison notices a change in
        // the spoilt field.
        EXPECT_NE (info, complete);
    }

    auto noSlots = complete;
    noSlots.recordCount = 0;
    EXPECT_TRUE (noSlots.isUsableForImport()) << "the slot count is no part of the format";

    // The edges of what is accepted, and every bit depth the writer writes.
    const std::vector<std::tuple<juce::uint32, juce::uint16, juce::uint16>> usable {
        { 8000, 16, 2 },
        { 384000, 16, 2 },
        { 48000, 8, 1 },
        { 48000, 24, 2 },
        { 96000, 32, 2 },
        { 44100, 16, 128 },
    };

    for (const auto& [sampleRate, bitsPerSample, numChannels] : usable)
    {
        SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + juce::String (bitsPerSample) + " bits, " + juce::String (numChannels) + " channels");
        auto info = complete;
        // Only the three fields under test are replaced; capacity, block size and slot count stay
        // at values already known to pass.
        info.sampleRate = sampleRate;
        info.bitsPerSample = bitsPerSample;
        info.numChannels = numChannels;
        EXPECT_TRUE (info.isUsableForImport());
    }
}

TEST (ProtocolReplies, ReadDataReplyCarriesTheLengthInItsSecondWord)
{
    // The second word, 10 27 00 80, reads as 0x80002710. Its top bit is set, so a length kept in a
    // signed 32-bit integer would turn negative.
    const Bytes wire { 0xAA, 0xBB, 0xCC, 0xDD, 0x10, 0x27, 0x00, 0x80 };
    ASSERT_EQ ((int) wire.size(), ReadDataReply::wireSize);

    const auto reply = ReadDataReply::fromBytes (wire.data());
    EXPECT_EQ (reply.reserved, 0xDDCCBBAAu);
    EXPECT_EQ (reply.dataLength, 0x80002710u);

    Bytes written (ReadDataReply::wireSize, 0);
    reply.writeTo (written.data());
    EXPECT_EQ (written, wire);
}

TEST (ProtocolReplies, ErrorCodesReadAsTheirUnsigned32BitPattern)
{
    // The codes are small negative integers shown in two's complement: a timeout is -7, which is
    // 2^32 - 7, or fffffff9. The zero case shows that the number is padded to eight digits.
    const std::vector<std::pair<int, const char*>> cases {
        { LIBUSB_ERROR_TIMEOUT, "Error Code fffffff9" },
        { LIBUSB_ERROR_IO, "Error Code ffffffff" },
        { LIBUSB_ERROR_NO_DEVICE, "Error Code fffffffc" },
        { LIBUSB_ERROR_PIPE, "Error Code fffffff7" },
        { LIBUSB_ERROR_NO_MEM, "Error Code fffffff5" },
        { 0, "Error Code 00000000" },
    };

    for (const auto& [code, expected] : cases)
        EXPECT_EQ (PedalExchange::formatErrorCode (code), juce::String (expected)) << code;
}
