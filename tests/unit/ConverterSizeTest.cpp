#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"
#include "transfer/PhraseCapacity.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
using Failure = AudioFileConverter::Failure;

/** A FLAC stream header that claims the given rate and length, followed by filler up to totalBytes and
    no audio frame at all: the kind of small file that would have the converter write its whole claimed
    length as silence if nothing stopped it. */
juce::MemoryBlock makeFlacClaiming (juce::uint32 sampleRate, juce::uint64 numSamples, int totalBytes)
{
    juce::MemoryOutputStream bytes;
    bytes.write ("fLaC", 4);

    // The last metadata block, of type STREAMINFO, 34 bytes long.
    bytes.writeByte ((char) 0x80);
    bytes.writeByte (0);
    bytes.writeByte (0);
    bytes.writeByte (34);

    bytes.writeShortBigEndian (4096); // smallest block size
    bytes.writeShortBigEndian (4096); // largest block size
    bytes.writeRepeatedByte (0, 6); // frame sizes unknown

    // 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of samples.
    const auto packed = ((juce::uint64) sampleRate << 44) | ((juce::uint64) (2 - 1) << 41) | ((juce::uint64) (16 - 1) << 36) | (numSamples & 0xfffffffffull);

    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.writeByte ((char) (packed >> shift));

    bytes.writeRepeatedByte (0, 16); // MD5 signature unknown
    bytes.writeRepeatedByte (0, (size_t) (totalBytes - (int) bytes.getDataSize()));
    return bytes.getMemoryBlock();
}

/** Rewrites the size field of a WAV file's data chunk, so that the header claims more than the file
    holds. */
bool claimDataSize (const juce::File& wavFile, juce::uint32 claimedSize)
{
    juce::MemoryBlock bytes;

    if (! wavFile.loadFileAsData (bytes))
        return false;

    const auto dataChunk = findChunkId (bytes, "data");

    if (dataChunk < 0)
        return false;

    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (claimedSize);
    bytes.copyFrom (&littleEndian, dataChunk + 4, sizeof (littleEndian));
    return wavFile.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

//==============================================================================
TEST (ConverterSize, TheOutputSizeIsKnownBeforehandAndALimitOneByteBelowItRefusesTheInput)
{
    struct Case
    {
        const char* description;
        TestSignal signal;
        float pedalRate;
        int pedalBits;
        int pedalChannels;
    };

    // The copy, plain re-encodings, and an odd count of 8-bit mono bytes that the writer pads by one.
    const std::vector<Case> cases {
        { "a copy", { 48000.0, 2, 16, 4801 }, 48000.0f, 16, 2 },
        { "16-bit stereo from 44.1 kHz", { 44100.0, 2, 16, 4410 }, 48000.0f, 16, 2 },
        { "24-bit mono", { 44100.0, 2, 16, 4410 }, 48000.0f, 24, 1 },
        { "8-bit mono, padded", { 44100.0, 1, 16, 4409 }, 44100.0f, 8, 1 },
        { "32-bit, four channels", { 22050.0, 1, 16, 2205 }, 44100.0f, 32, 4 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeTestWav (input, testCase.signal));

        AudioFileConverter converter;
        const auto unlimited = converter.convert (input.getFullPathName(), output.getFullPathName(), testCase.pedalRate, testCase.pedalBits, testCase.pedalChannels);
        ASSERT_TRUE (unlimited.wasOk()) << unlimited.reason;
        const auto size = output.getSize();
        EXPECT_EQ (unlimited.outputBytes, size);

        const auto atTheLimit = converter.convert (input.getFullPathName(), output.getFullPathName(), testCase.pedalRate, testCase.pedalBits, testCase.pedalChannels, size);
        EXPECT_TRUE (atTheLimit.wasOk()) << atTheLimit.reason;
        EXPECT_EQ (output.getSize(), size);

        // The earlier output goes too: a refused input leaves nothing that could pass for its phrase.
        const auto overTheLimit = converter.convert (input.getFullPathName(), output.getFullPathName(), testCase.pedalRate, testCase.pedalBits, testCase.pedalChannels, size - 1);
        EXPECT_EQ (overTheLimit.failure, Failure::outputTooLarge) << overTheLimit.reason;
        EXPECT_EQ (overTheLimit.outputBytes, size);
        EXPECT_FALSE (output.exists());
    }
}

TEST (ConverterSize, ATwoHourInputIsRefusedBeforeAnythingIsDecoded)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("two-hours.wav");
    const auto output = scratch.getFile ("out.wav");

    // The header claims two hours of 44.1 kHz 16-bit stereo, but only one second of it is there: a
    // conversion that decoded anything would run out and call the input damaged.
    ASSERT_TRUE (writeTestWav (input, { 44100.0, 2, 16, 44100 }));
    ASSERT_TRUE (claimDataSize (input, 2u * 3600u * 44100u * 4u));

    // A pedal of 48 kHz 16-bit stereo whose slot holds ten minutes.
    const auto sizeLimit = getPhraseSizeLimit (16, 48000u * 600u * 2u);

    AudioFileConverter converter;
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2, sizeLimit);
    EXPECT_EQ (outcome.failure, Failure::outputTooLarge) << outcome.reason;
    EXPECT_EQ (outcome.outputBytes, 104 + (juce::int64) 2 * 3600 * 48000 * 4);
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (getPhraseTooLargeMessage (outcome.outputBytes, sizeLimit, output.getFullPathName(), input.getFullPathName()),
               "After decode to wave format.\nFile size is 1.287 GB ,larger than 109.9 MB.\nYou should reduce the length of the audio file.");

    // Without a limit the same input is decoded, and found damaged.
    EXPECT_EQ (converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2).failure, Failure::inputDamaged);
    EXPECT_FALSE (output.exists());
}

TEST (ConverterSize, ATinyFlacClaimingMillionsOfSamplesWritesNothing)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("claims.flac");
    const auto output = scratch.getFile ("out.wav");

    // 138 bytes that claim 152 million samples at 996 kHz: 152.6 seconds.
    const auto bytes = makeFlacClaiming (996000, 152000000, 138);
    ASSERT_EQ (bytes.getSize(), 138u);
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    AudioFileConverter converter;
    std::unique_ptr<juce::AudioFormatReader> reader (converter.getFormatManager().createReaderFor (input));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 152000000);
    reader.reset();

    // 44.1 kHz 16-bit stereo with a slot of a minute: refused at once.
    const auto sizeLimit = getPhraseSizeLimit (16, 44100u * 60u * 2u);
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 16, 2, sizeLimit);
    EXPECT_EQ (outcome.failure, Failure::outputTooLarge) << outcome.reason;
    EXPECT_GT (outcome.outputBytes, 26000000);
    EXPECT_FALSE (output.exists());

    // A slot large enough to take it: the missing frames are noticed at the first block.
    const auto decoded = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 16, 2, getPhraseSizeLimit (16, 0xffffffffu));
    EXPECT_EQ (decoded.failure, Failure::inputDamaged) << decoded.reason;
    EXPECT_FALSE (output.exists());
}
