/*
 * Checks what AudioFileConverter does with plain WAV input: when it copies a file whole, when it
 * writes the frames again, how many samples come out, and which requests it refuses. The tests
 * write their own input into a ScratchFolder, convert it, and then compare either whole files or
 * what readWav finds in the output. The sample count is tested twice over, as bare arithmetic
 * through computeOutputSampleCount and through real conversions. Two functions start a conversion:
 * convert() gives an outcome with a Failure and a reason, and convertToWav() a plain yes or no.
 */
#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace
{
// A file that cannot be loaded makes the result false, so a missing output is never taken for a
// match, even with another missing file.
bool filesAreIdentical (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock bytesOfA, bytesOfB;
    return a.loadFileAsData (bytesOfA) && b.loadFileAsData (bytesOfB) && bytesOfA == bytesOfB;
}
} // namespace

//==============================================================================
TEST (ConverterConversion, AWavInThePedalFormatIsCopiedByteForByteChunksAndAll)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("tagged.wav");
    const auto output = scratch.getFile ("out.wav");

    // A broadcast-wave chunk, a cue chunk and a LIST chunk beside the audio, none of which JUCE's writer
    // would write again with the empty metadata of a conversion.
    auto metadata = juce::WavAudioFormat::createBWAVMetadata ("A phrase", "wavelift", "ref-1", juce::Time (2024, 0, 2, 3, 4), 4800, "coding");
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "100");
    metadata.set ("NumCueLabels", "1");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "loop start");
    ASSERT_TRUE (writeTestWav (input, { 48000.0, 2, 16, 4801 }, metadata));

    AudioFileConverter converter;
    // Rate, width and channel count all equal the input's, which is what lets the converter copy
    // rather than encode.
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2);

    ASSERT_TRUE (outcome.wasOk()) << outcome.reason;
    EXPECT_TRUE (filesAreIdentical (input, output));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (output.loadFileAsData (bytes));
    // Two identical files could both lack the chunks, so this also proves that the input really
    // had them. The ID "cue " needs its trailing space, as chunk IDs are four characters long.
    EXPECT_GE (findChunkId (bytes, "bext"), 0);
    EXPECT_GE (findChunkId (bytes, "cue "), 0);
}

TEST (ConverterConversion, AWavInThePedalFormatWhoseChunksAreNotSoundGetsItsWholeFramesWithACleanHeader)
{
    // Each takes the sound file JUCE's writer makes and spoils its chunks; the frames are still all there.
    struct Spoiling
    {
        const char* description;
        std::function<void (juce::MemoryBlock&)> spoil;
    };

    // Overwrites four bytes in place, little-endian as RIFF requires whatever the host's byte
    // order. The block must already reach past offset + 4.
    const auto setSize = [] (juce::MemoryBlock& bytes, int offset, juce::uint32 size)
    {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (size);
        bytes.copyFrom (&littleEndian, offset, sizeof (littleEndian));
    };

    const auto getSize = [] (const juce::MemoryBlock& bytes, int offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + offset);
    };

    const Spoiling spoilings[] {
        { "a RIFF size 100 bytes too large", [&] (juce::MemoryBlock& bytes)
          {
              // Offset 4 holds the RIFF size, which now claims 100 bytes that the file does not
              // have.
              setSize (bytes, 4, getSize (bytes, 4) + 100);
          } },
        { "a partial last frame", [&] (juce::MemoryBlock& bytes)
          {
              const auto data = findChunkId (bytes, "data");
              // Two bytes are less than a frame in both signals, 4 bytes for 16-bit stereo and 18
              // for six channels of 24 bits. Appending extends the data chunk only because it is
              // the last one in the file.
              bytes.append ("\x01\x02", 2);
              // The data and RIFF sizes grow by the same 2 bytes, so they agree with the file and
              // the partial frame is the one thing wrong.
              setSize (bytes, data + 4, getSize (bytes, data + 4) + 2);
              setSize (bytes, 4, getSize (bytes, 4) + 2);
          } },
        { "junk after the data", [&] (juce::MemoryBlock& bytes)
          {
              // Neither size is raised, so these bytes lie beyond the end that the RIFF header
              // gives.
              bytes.append ("garbage", 7);
          } },
        { "junk after the data that the RIFF size counts", [&] (juce::MemoryBlock& bytes)
          {
              // Being counted, these bytes read as one more chunk: the ID "garb" and, from "age!",
              // a size of over 560 million bytes, far past the end of the file.
              bytes.append ("garbage!!!", 10);
              setSize (bytes, 4, getSize (bytes, 4) + 10);
          } },
    };

    for (const auto& signal : { TestSignal { 48000.0, 2, 16, 4801 }, TestSignal { 48000.0, 6, 24, 4801 } })
    {
        for (const auto& spoiling : spoilings)
        {
            SCOPED_TRACE (juce::String (spoiling.description) + ", " + juce::String (signal.numChannels) + " channels");
            ScratchFolder scratch;
            // The unspoilt file is kept, because the output is compared with it and not with the
            // input.
            const auto sound = scratch.getFile ("sound.wav");
            const auto input = scratch.getFile ("spoilt.wav");
            const auto output = scratch.getFile ("out.wav");
            ASSERT_TRUE (writeTestWav (sound, signal));

            juce::MemoryBlock bytes;
            ASSERT_TRUE (sound.loadFileAsData (bytes));
            spoiling.spoil (bytes);
            ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

            AudioFileConverter converter;
            const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, signal.bitsPerSample, signal.numChannels);
            ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

            // What the writer makes of these frames, every channel and sample as it was.
            EXPECT_TRUE (filesAreIdentical (output, sound));
            EXPECT_EQ (outcome.outputBytes, sound.getSize());
        }
    }
}

TEST (ConverterConversion, AWavThatDiffersInRateChannelsOrBitsAloneIsReEncoded)
{
    // The pedal is 48 kHz, 16 bits and stereo, and each input departs from it in one property. All
    // last 0.1 s, so each must give 4800 samples: 4410 * 48000 / 44100 = 4800.
    const std::vector<TestSignal> inputs {
        { 44100.0, 2, 16, 4410 },
        { 48000.0, 1, 16, 4800 },
        { 48000.0, 2, 24, 4800 },
    };

    for (const auto& signal : inputs)
    {
        SCOPED_TRACE (juce::String (signal.sampleRate) + " Hz, " + juce::String (signal.numChannels) + " channels, " + juce::String (signal.bitsPerSample) + " bits");
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeTestWav (input, signal));

        AudioFileConverter converter;
        ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2));

        const auto contents = readWav (output);
        ASSERT_TRUE (contents.readable);
        EXPECT_FALSE (filesAreIdentical (input, output));
        EXPECT_EQ (contents.sampleRate, 48000.0);
        EXPECT_EQ (contents.numChannels, 2);
        EXPECT_EQ (contents.bitsPerSample, 16);
        EXPECT_EQ (contents.lengthInSamples, 4800);
        // Looks at samples 1000 to 2999, away from both ends. Checking both channels catches a
        // mono input that reaches only the left one.
        EXPECT_GT (contents.audio.getMagnitude (0, 1000, 2000), 0.4f);
        EXPECT_GT (contents.audio.getMagnitude (1, 1000, 2000), 0.4f);
    }
}

TEST (ConverterConversion, TheOutputLengthIsFloorOfTheLengthTimesTheRatioForEveryRatePair)
{
    const std::vector<juce::int64> rates { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 37800, 44056, 44100, 47250, 48000, 50000, 64000, 88200, 96000, 176400, 192000, 352800, 384000 };
    int numChecked = 0;
    std::vector<std::string> wrong;

    // Twenty input rates, twenty output rates and 69 lengths make 27600 counts, a rate paired with
    // itself included.
    for (const auto inputRate : rates)
    {
        // Whole seconds, the lengths just beside them, and a few that share no factor with any rate.
        std::vector<juce::int64> lengths { 1, 2, 3, 7, 1001, 65537, 999983, inputRate - 1, inputRate + 1 };

        for (juce::int64 seconds = 1; seconds <= 60; ++seconds)
            lengths.push_back (seconds * inputRate);

        for (const auto outputRate : rates)
        {
            for (const auto length : lengths)
            {
                // Integer division is the floor here, as the values are positive: 44101 samples at
                // 44100 Hz give 48001 at 48000 Hz, from 48001.09. The largest product, about
                // 8.8e12, needs 64 bits.
                const auto expected = length * outputRate / inputRate;
                int count = -1;
                ++numChecked;

                // Wrong counts are collected rather than asserted, so that one message can tell
                // how many there are and quote the first.
                if (! AudioFileConverter::computeOutputSampleCount ((double) inputRate, length, (double) outputRate, count) || count != expected)
                    wrong.push_back (std::to_string (length) + " at " + std::to_string (inputRate) + " Hz into " + std::to_string (outputRate) + " Hz: "
                                     + std::to_string (count) + " instead of " + std::to_string (expected));
            }
        }
    }

    EXPECT_TRUE (wrong.empty()) << wrong.size() << " of " << numChecked << " counts are wrong, the first: " << (wrong.empty() ? "" : wrong.front());
}

TEST (ConverterConversion, WholeSecondsAtOneRateGiveWholeSecondsAtTheOther)
{
    struct Case
    {
        double inputRate;
        float pedalRate;
        int seconds;
    };

    for (const auto& testCase : { Case { 48000.0, 44100.0f, 1 }, Case { 48000.0, 44100.0f, 4 }, Case { 44100.0, 48000.0f, 2 }, Case { 96000.0, 22050.0f, 1 } })
    {
        SCOPED_TRACE (juce::String (testCase.inputRate) + " Hz into " + juce::String (testCase.pedalRate) + " Hz");
        ScratchFolder scratch;
        const auto input = scratch.getFile ("whole-seconds.wav");
        const auto output = scratch.getFile ("out.wav");

        // An impulse at the first instant, and full scale at the very end, which the last frame still shows.
        juce::AudioBuffer<float> signal (1, (int) testCase.inputRate * testCase.seconds);
        // A new AudioBuffer holds undefined samples, so it is cleared before the few that matter
        // are set.
        signal.clear();
        signal.setSample (0, 0, 0.5f);

        // The last 64 samples cover about 59 output frames from 48 to 44.1 kHz and nearly 15 from
        // 96 to 22.05 kHz, enough for the final frame to fall within them.
        for (int i = signal.getNumSamples() - 64; i < signal.getNumSamples(); ++i)
            signal.setSample (0, i, 0.5f);

        ASSERT_TRUE (writeWavSamples (input, testCase.inputRate, 16, signal));

        AudioFileConverter converter;
        ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), output.getFullPathName(), testCase.pedalRate, 16, 1));

        const auto contents = readWav (output);
        ASSERT_EQ (contents.lengthInSamples, (juce::int64) testCase.pedalRate * testCase.seconds);

        // No lag: the impulse peaks at the first frame; and the last frame is the input's, not a silent pad.
        const auto* samples = contents.audio.getReadPointer (0);
        EXPECT_EQ (std::max_element (samples, samples + 64) - samples, 0);
        // Half of the input's 0.5 is enough, which leaves room for the resampler's filter to fall
        // off at the end.
        EXPECT_GT (samples[contents.lengthInSamples - 1], 0.25f);
    }
}

TEST (ConverterConversion, TheOutputCountIsGivenOnlyWhenTheRateIsUsableAndItFitsAnInt)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        double inputRate;
        juce::int64 inputLength;
        double outputRate;
        bool computable;
        int expected;
    };

    // The third case rounds down: 22254 samples at that rate come to 44098.92, so 44098.
    // 2147483647 is the largest int, and one sample more is refused. At 1.0e-320 Hz the ratio
    // itself overflows to infinity. An empty input is valid and gives 0, while a negative length
    // is not.
    const std::vector<Case> cases {
        { 44100.0, 441000, 48000.0, true, 480000 },
        { 48000.0, 480000, 44100.0, true, 441000 },
        { 22254.545454545455, 22254, 44100.0, true, 44098 },
        { 48000.0, 0, 44100.0, true, 0 },
        { 48000.0, 2147483647, 48000.0, true, 2147483647 },
        { 48000.0, 2147483648, 48000.0, false, 0 },
        { 44100.0, 2000000000, 48000.0, false, 0 },
        { 1.0, 50000, 48000.0, false, 0 },
        { 1.0e-320, 1, 48000.0, false, 0 },
        { 0.0, 441000, 48000.0, false, 0 },
        { -44100.0, 441000, 48000.0, false, 0 },
        { nan, 441000, 48000.0, false, 0 },
        { infinity, 441000, 48000.0, false, 0 },
        { 44100.0, -1, 48000.0, false, 0 },
        { 44100.0, 441000, 0.0, false, 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.inputRate) + " Hz, " + juce::String (testCase.inputLength) + " samples to " + juce::String (testCase.outputRate) + " Hz");
        int count = -1;
        ASSERT_EQ (AudioFileConverter::computeOutputSampleCount (testCase.inputRate, testCase.inputLength, testCase.outputRate, count), testCase.computable);

        // The count is compared only on success; after a refusal its value is left open.
        if (testCase.computable)
        {
            EXPECT_EQ (count, testCase.expected);
        }
    }
}

TEST (ConverterConversion, AnInputWhoseOutputWouldOverflowGivesTheFormatError)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("one-hertz.wav");
    const auto output = scratch.getFile ("out.wav");

    // 50000 samples at 1 Hz would be 2.4 billion samples at 48 kHz.
    ASSERT_TRUE (writeTestWav (input, { 1.0, 1, 16, 50000 }));

    AudioFileConverter converter;
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2);
    EXPECT_EQ (outcome.failure, AudioFileConverter::Failure::inputUnusable);
    // The fault lies in the input, so it must not be reported as trouble with writing the output.
    EXPECT_FALSE (outcome.isWriteFailure());
}

TEST (ConverterConversion, APedalFormatTheWavWriterCannotWriteIsRefused)
{
    struct Case
    {
        int bitsPerSample;
        int numChannels;
    };

    // Each pair has one value out of range, the width or the channel count, so neither check can
    // hide behind the other.
    for (const auto& testCase : { Case { 12, 2 }, Case { 40, 2 }, Case { 16, 0 }, Case { 16, 129 }, Case { 16, 256 }, Case { 16, 4096 } })
    {
        SCOPED_TRACE (juce::String (testCase.bitsPerSample) + " bits, " + juce::String (testCase.numChannels) + " channels");
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeTestWav (input, { 44100.0, 2, 16, 4410 }));

        AudioFileConverter converter;
        EXPECT_EQ (converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, testCase.bitsPerSample, testCase.numChannels).failure,
                   AudioFileConverter::Failure::pedalFormatUnsupported);
    }
}

TEST (ConverterConversion, TheWidestPedalFormatTheWriterTakesIsWritten)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("in.wav");
    const auto output = scratch.getFile ("out.wav");
    ASSERT_TRUE (writeTestWav (input, { 44100.0, 2, 16, 4410 }));

    AudioFileConverter converter;
    // The greatest width and the greatest channel count are asked for together, from an input of
    // only two channels.
    ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), output.getFullPathName(), 48000.0f, 32, AudioFileConverter::maxPedalChannels));

    const auto contents = readWav (output);
    EXPECT_EQ (contents.numChannels, AudioFileConverter::maxPedalChannels);
    EXPECT_EQ (contents.bitsPerSample, 32);
    EXPECT_EQ (contents.lengthInSamples, 4800);
}

TEST (ConverterConversion, AMonoPedalGetsTheAverageOfTheFirstTwoChannels)
{
    // The plain average: a centred source keeps its level sample for sample, and a part panned hard to
    // one side arrives at half its level (-6 dB), whichever side it is on.
    struct Case
    {
        const char* description;
        float leftGain;
        float rightGain;
        // Half the sum of the two gains; opposite polarity cancels to silence.
        float expectedGain;
    };

    const Case cases[] {
        { "centred", 1.0f, 1.0f, 1.0f },
        { "right only", 0.0f, 1.0f, 0.5f },
        { "left only", 1.0f, 0.0f, 0.5f },
        { "opposite polarity", 1.0f, -1.0f, 0.0f },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("stereo.wav");
        const auto output = scratch.getFile ("mono.wav");

        // Even 16-bit steps, so that half of each is still a whole step and the average is exact.
        auto tone = makeTone (440.0, 44100.0, 1, 4410);

        // A step of 1/16384 is two 16-bit steps: 0.3 becomes 4915 / 16384, or 9830 / 32768, and
        // its half, 4915 / 32768, is still exact.
        for (int i = 0; i < 4410; ++i)
            tone.setSample (0, i, std::round (tone.getSample (0, i) * 16384.0f) / 16384.0f);

        juce::AudioBuffer<float> stereo (2, 4410);
        stereo.copyFrom (0, 0, tone, 0, 0, 4410);
        stereo.applyGain (0, 0, 4410, testCase.leftGain);
        stereo.copyFrom (1, 0, tone, 0, 0, 4410);
        stereo.applyGain (1, 0, 4410, testCase.rightGain);
        ASSERT_TRUE (writeWavSamples (input, 44100.0, 16, stereo));

        AudioFileConverter converter;
        // The input's own rate and width are kept, so mixing down is the only change made to the
        // samples.
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 16, 1);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        const auto contents = readWav (output);
        ASSERT_EQ (contents.numChannels, 1);
        ASSERT_EQ (contents.lengthInSamples, 4410);

        // Where the gain is 0 the product may be -0.0, which still compares equal to 0.0.
        for (int i = 0; i < 4410; ++i)
            ASSERT_EQ (contents.audio.getSample (0, i), tone.getSample (0, i) * testCase.expectedGain) << "sample " << i;
    }
}
