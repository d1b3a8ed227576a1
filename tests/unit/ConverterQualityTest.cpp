/*
 * Measures what a conversion does to the signal itself: spurious components beside a tone,
 * repeatability, delay, exact copying and the routing of channels. Apart from the first test,
 * which feeds a Resampler directly block by block, the tests write a WAV file into a scratch
 * folder, run an AudioFileConverter on it and read the result back. The two spur tests share one
 * table of tones and one analysis window, so their limits can be compared case by case.
 * Preconditions such as a sufficient length are asserted before samples are read by index or
 * pointer.
 */
#include "ConverterTestFiles.h"
#include "ToneAnalysis.h"
#include "audio/AudioFileConverter.h"
#include "audio/Resampler.h"

#include <gtest/gtest.h>

namespace
{
struct ToneCase
{
    double inputRate;
    double outputRate;
    double frequency;
};

juce::String describe (const ToneCase& testCase)
{
    return juce::String (testCase.frequency) + " Hz from " + juce::String (testCase.inputRate) + " to " + juce::String (testCase.outputRate) + " Hz";
}

// Both directions between the two rates are covered. Each frequency has to stay below half of the
// lower rate, 22050 Hz, or the tone could not survive the conversion; 19000 Hz comes near that
// edge, where a resampler's filter has the least room.
const std::vector<ToneCase> toneCases {
    { 44100.0, 48000.0, 10000.0 },
    { 48000.0, 44100.0, 10000.0 },
    { 44100.0, 48000.0, 1000.0 },
    { 44100.0, 48000.0, 19000.0 },
    { 48000.0, 44100.0, 19000.0 },
};

/** Where the analysis starts, past the first instants of the signal, and how much it takes. */
constexpr double analysisStart = 0.25;
// Together with the start this needs almost a second of output: at 44100 Hz, 11025 + 32768 = 43793
// samples, and at 48000 Hz, 12000 + 32768 = 44768. A longer window or a later start would need
// longer inputs, as the file test writes just one second.
constexpr int analysisLength = 32768;

// A file that cannot be loaded counts as different, so two missing files do not compare equal as
// two empty blocks.
bool filesAreIdentical (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock bytesOfA, bytesOfB;
    return a.loadFileAsData (bytesOfA) && b.loadFileAsData (bytesOfB) && bytesOfA == bytesOfB;
}
} // namespace

//==============================================================================
TEST (ConverterQuality, TheResamplerKeepsEveryOtherComponent120DecibelsBelowATone)
{
    for (const auto& testCase : toneCases)
    {
        SCOPED_TRACE (describe (testCase));
        // One and a half seconds, for example 44100 * 3 / 2 = 66150 samples. The loop below never
        // asks for a tail after the last block, so the output may end short of the full 1.5 s and
        // still fill the analysis window.
        const auto numInputSamples = (int) testCase.inputRate * 3 / 2;
        const auto input = makeTone (testCase.frequency, testCase.inputRate, 1, numInputSamples);

        Resampler resampler (testCase.inputRate, testCase.outputRate, 1);
        ASSERT_TRUE (resampler.isReady()) << resampler.getError();

        std::vector<float> output;

        for (int start = 0; start < numInputSamples; start += AudioFileConverter::blockSize)
        {
            const float* block[] = { input.getReadPointer (0, start) };
            // The last block is usually shorter than the others. The number of samples returned
            // differs from the number passed in, since the rates differ, so numOut alone decides
            // how much is appended.
            const auto numOut = resampler.process (block, juce::jmin (AudioFileConverter::blockSize, numInputSamples - start));
            output.insert (output.end(), resampler.getOutput().getReadPointer (0), resampler.getOutput().getReadPointer (0) + numOut);
        }

        const auto start = (size_t) (analysisStart * testCase.outputRate);
        // This must stop the test case on failure: the analysis gets a bare pointer and a length,
        // and would read past the end of a shorter vector.
        ASSERT_GE (output.size(), start + analysisLength);
        EXPECT_LE (ToneAnalysis::findWorstSpurDbc (output.data() + start, analysisLength, testCase.outputRate, testCase.frequency), -120.0);
    }
}

// The limit is 20 dB looser than for the resampler alone, because rounding to 16 bits adds noise
// of its own. The mono input goes to two channels, and each has to meet the limit.
TEST (ConverterQuality, ASixteenBitFileKeepsEveryOtherComponent100DecibelsBelowATone)
{
    for (const auto& testCase : toneCases)
    {
        SCOPED_TRACE (describe (testCase));
        ScratchFolder scratch;
        const auto input = scratch.getFile ("tone.wav");
        const auto output = scratch.getFile ("out.wav");

        // Floating-point samples, so that only the conversion's own rounding reaches the output.
        ASSERT_TRUE (writeWavSamples (input, testCase.inputRate, 32, makeTone (testCase.frequency, testCase.inputRate, 1, (int) testCase.inputRate)));

        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), (float) testCase.outputRate, 16, 2);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        const auto contents = readWav (output);
        ASSERT_EQ (contents.bitsPerSample, 16);
        const auto start = (int) (analysisStart * testCase.outputRate);
        ASSERT_GE (contents.lengthInSamples, start + analysisLength);

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_LE (ToneAnalysis::findWorstSpurDbc (contents.audio.getReadPointer (channel, start), analysisLength, testCase.outputRate, testCase.frequency), -100.0);
    }
}

TEST (ConverterQuality, TheSameInputConvertedTwiceGivesTheSameBytes)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("tone.wav");
    const auto first = scratch.getFile ("first.wav");
    const auto second = scratch.getFile ("second.wav");
    ASSERT_TRUE (writeWavSamples (input, 44100.0, 32, makeTone (10000.0, 44100.0, 2, 22050)));

    AudioFileConverter converter;
    ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), first.getFullPathName(), 48000.0f, 16, 2));

    // A second converter starts afresh, so equal bytes also mean that the result does not depend
    // on what one object converted before.
    AudioFileConverter anotherConverter;
    ASSERT_TRUE (anotherConverter.convertToWav (input.getFullPathName(), second.getFullPathName(), 48000.0f, 16, 2));

    EXPECT_TRUE (filesAreIdentical (first, second));
}

TEST (ConverterQuality, TheOutputIsNotDelayed)
{
    struct Case
    {
        double inputRate;
        float outputRate;
    };

    for (const auto& testCase : { Case { 44100.0, 48000.0f }, Case { 48000.0, 44100.0f }, Case { 22050.0, 48000.0f } })
    {
        SCOPED_TRACE (juce::String (testCase.inputRate) + " to " + juce::String (testCase.outputRate));
        ScratchFolder scratch;
        const auto input = scratch.getFile ("click.wav");
        const auto output = scratch.getFile ("out.wav");

        // A click on a whole sample of both rates: 0.1 s in.
        juce::AudioBuffer<float> click (1, (int) testCase.inputRate / 2);
        click.clear();
        // Integer division is exact for the rates used: a click at 22050 / 10 = 2205 has to come
        // out at 48000 / 10 = 4800.
        const auto clickPosition = (int) testCase.inputRate / 10;
        click.setSample (0, clickPosition, 0.9f);
        ASSERT_TRUE (writeWavSamples (input, testCase.inputRate, 24, click));

        AudioFileConverter converter;
        ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), output.getFullPathName(), testCase.outputRate, 24, 1));

        const auto contents = readWav (output);
        // The strict comparison below keeps the earliest of equally high samples. The position is
        // then compared without tolerance, so a shift by a single sample fails.
        int peak = 0;

        for (int i = 0; i < (int) contents.lengthInSamples; ++i)
            if (std::abs (contents.audio.getSample (0, i)) > std::abs (contents.audio.getSample (0, peak)))
                peak = i;

        EXPECT_EQ (peak, (int) testCase.outputRate / 10);
    }
}

TEST (ConverterQuality, SamplesAlreadyInThePedalsRateAndWordLengthPassUnchanged)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("mono.wav");
    const auto output = scratch.getFile ("out.wav");

    // A mono 16-bit file at the pedal's rate only gains a channel: no resampling, no dither.
    const auto tone = makeTone (1000.0, 48000.0, 1, 4800, 0.7);
    ASSERT_TRUE (writeWavSamples (input, 48000.0, 16, tone));
    // The reference is the file read back, not the generated tone, whose samples were rounded when
    // they were written as 16 bits.
    const auto source = readWav (input);

    AudioFileConverter converter;
    ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2));

    const auto contents = readWav (output);
    ASSERT_EQ (contents.lengthInSamples, 4800);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ (contents.audio.getSample (channel, i), source.audio.getSample (0, i)) << "channel " << channel << ", sample " << i;
}

TEST (ConverterQuality, ChannelsReachThePedalByTheChannelRules)
{
    struct Case
    {
        int inputChannels;
        int pedalChannels;
        std::vector<int> expectedSource; // for each pedal channel, the input channel it carries, -1 for silence, -2 for the average of the two (wider inputs: see ConverterChannelsTest)
    };

    const std::vector<Case> cases {
        { 1, 2, { 0, 0 } },
        { 1, 1, { 0 } },
        { 2, 1, { -2 } },
        { 2, 2, { 0, 1 } },
        { 2, 4, { 0, 1, -1, -1 } },
        { 1, 3, { 0, 0, -1 } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.inputChannels) + " channels into " + juce::String (testCase.pedalChannels));
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");

        // Each input channel has a level of its own, at the pedal's rate and word length so that the
        // samples arrive exactly.
        juce::AudioBuffer<float> levels (testCase.inputChannels, 480);

        // The levels are 0.125 and 0.25, which are 4096 and 8192 steps of 1/32768. Their average,
        // 0.1875, is 6144 steps, so 16 bits hold every expected value exactly and the comparison
        // needs no tolerance.
        for (int channel = 0; channel < testCase.inputChannels; ++channel)
            juce::FloatVectorOperations::fill (levels.getWritePointer (channel), 0.125f * (float) (channel + 1), 480);

        ASSERT_TRUE (writeWavSamples (input, 48000.0, 16, levels));

        AudioFileConverter converter;
        ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, testCase.pedalChannels));

        const auto contents = readWav (output);
        ASSERT_EQ (contents.numChannels, testCase.pedalChannels);
        ASSERT_EQ (contents.lengthInSamples, 480);

        for (int channel = 0; channel < testCase.pedalChannels; ++channel)
        {
            // The table needs an entry for every pedal channel, as this index is not checked.
            const auto source = testCase.expectedSource[(size_t) channel];
            // -2 has to be tested before the general negative case, which would otherwise take it
            // for silence. Source 1 gives 0.125 * 2 = 0.25.
            const auto expected = source == -2 ? (0.125f + 0.25f) / 2.0f : source < 0 ? 0.0f
                                                                                      : 0.125f * (float) (source + 1);
            EXPECT_EQ (contents.audio.getSample (channel, 240), expected) << "pedal channel " << channel;
        }
    }
}
