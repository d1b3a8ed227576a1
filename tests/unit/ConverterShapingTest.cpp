#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"
#include "audio/LoopShaper.h"
#include "audio/LoudnessMeter.h"
#include "audio/ReadOnlyAudioFormat.h"
#include "audio/TimeStretcher.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace
{
using Failure = AudioFileConverter::Failure;

// The rate converted to, and by default the rate of the inputs too, so that input and output
// frames correspond one to one. At this rate 48 frames last one millisecond: 240 frames are 5 ms
// and 2400 are 50 ms.
constexpr double pedalRate = 48000.0;

/** Whole 16-bit steps, so that a conversion at the same rate and word length keeps every sample. */
juce::AudioBuffer<float> roundToSixteenBits (juce::AudioBuffer<float> audio)
{
    // The buffer is passed by value, so the caller's audio stays as it was. As an example, 0.0005
    // * 32768 = 16.38 becomes 16 steps, or about 0.000488. Dividing by a power of two is exact in
    // a float, so only the rounding itself changes the sample.
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (channel, i, std::round (audio.getSample (channel, i) * 32768.0f) / 32768.0f);

    return audio;
}

/** Silence, then a tone that starts at a quarter of its period (so its first sample is its peak), then
    silence. */
juce::AudioBuffer<float> makeToneBetweenSilences (int numSilentBefore, int numTone, int numSilentAfter, double frequency = 440.0)
{
    juce::AudioBuffer<float> audio (2, numSilentBefore + numTone + numSilentAfter);
    // A new AudioBuffer holds undefined samples, and the loop below writes the tone alone. Without
    // this the silences could contain anything.
    audio.clear();

    // At i = 0 the cosine is 1, so the tone starts at 0.5. With 48000 or 96000 frames at 440 Hz it
    // holds whole periods, and its last sample is about 0.499. Both edges stand well above the
    // trim thresholds used here, which lets the tests expect exact trimmed counts.
    for (int i = 0; i < numTone; ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample (channel, numSilentBefore + i, (float) (0.5 * std::cos (juce::MathConstants<double>::twoPi * frequency * i / pedalRate)));

    return roundToSixteenBits (audio);
}

// What a conversion reported and what it wrote. After a failure the contents stay
// default-constructed, so a test has to check the outcome before it looks at the audio.
struct Converted
{
    AudioFileConverter::Outcome outcome;
    WavContents contents;
};

Converted convertWithShaping (const ScratchFolder& scratch, const juce::AudioBuffer<float>& input, const LoopShaping& shaping, double inputRate = pedalRate)
{
    // The names are fixed: tests look for "out.wav" in the same folder afterwards, and a second
    // call with the same folder would reuse both files. Each case therefore makes a ScratchFolder
    // of its own.
    const auto inputFile = scratch.getFile ("in.wav");
    const auto outputFile = scratch.getFile ("out.wav");
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value and
    // do not compile in a function that returns one.
    EXPECT_TRUE (writeWavSamples (inputFile, inputRate, 16, input));

    AudioFileConverter converter;
    Converted converted;
    converted.outcome = converter.convert (inputFile.getFullPathName(), outputFile.getFullPathName(), (float) pedalRate, 16, 2, AudioFileConverter::noSizeLimit, shaping);

    if (converted.outcome.wasOk())
        converted.contents = readWav (outputFile);

    return converted;
}

/** The largest step from one sample to the next on the first channel, and the step from the last sample
    back to the first, which the pedal plays when it starts the loop again. */
struct Steps
{
    float largestInside = 0.0f;
    float acrossSeam = 0.0f;
};

Steps measureSteps (const juce::AudioBuffer<float>& audio)
{
    Steps steps;
    // Needs at least one channel and one sample, since the seam is read from the first and the
    // last sample. Callers assert that the conversion succeeded before they measure its output.
    const auto* samples = audio.getReadPointer (0);
    const auto numSamples = audio.getNumSamples();

    for (int i = 1; i < numSamples; ++i)
        steps.largestInside = juce::jmax (steps.largestInside, std::abs (samples[i] - samples[i - 1]));

    steps.acrossSeam = std::abs (samples[0] - samples[numSamples - 1]);
    return steps;
}

/** The rising zero crossings per second of a stretch of the first channel. */
double measureFrequency (const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    return countRisingZeroCrossings (audio, 0, startSample, numSamples) * pedalRate / numSamples;
}

/** The frequency of a tone on a stretch of the first channel, from its first to its last rising zero
    crossing, each placed between its two samples: counting whole crossings alone would be off by a few
    cents over a second. */
double measureFrequencyPrecisely (const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    const auto* samples = audio.getReadPointer (0);
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int numCrossings = 0;

    for (int i = startSample + 1; i < startSample + numSamples; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            lastCrossing = (i - 1) + samples[i - 1] / (double) (samples[i - 1] - samples[i]);

            if (numCrossings++ == 0)
                firstCrossing = lastCrossing;
        }
    }

    return numCrossings < 2 ? 0.0 : (numCrossings - 1) * pedalRate / (lastCrossing - firstCrossing);
}

/** Bursts of a tone, each switched on at full level after silence: onsetSpacing frames apart, the first
    half a spacing in. */
juce::AudioBuffer<float> makeBursts (int numBursts, int onsetSpacing, int burstLength)
{
    juce::AudioBuffer<float> audio (2, numBursts * onsetSpacing);
    audio.clear();

    for (int burst = 0; burst < numBursts; ++burst)
        for (int i = 0; i < burstLength; ++i)
            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, onsetSpacing / 2 + burst * onsetSpacing + i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / pedalRate)));

    return roundToSixteenBits (audio);
}

/** Where the first channel's level rises above a quarter of full scale after at least 50 ms below a
    twentieth (what a stretcher smears before an onset may rise and fall again in between). The level is a
    peak that decays by a quarter in a period of the bursts' tone, so that the tone's own zero crossings
    are not quiet. */
std::vector<int> findOnsets (const juce::AudioBuffer<float>& audio)
{
    constexpr int quietBefore = 2400;
    std::vector<int> onsets;
    const auto* samples = audio.getReadPointer (0);
    float level = 0.0f;
    int numQuiet = quietBefore;
    bool afterQuiet = true;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        level = juce::jmax (std::abs (samples[i]), level * 0.997f);
        numQuiet = level < 0.05f ? numQuiet + 1 : 0;
        afterQuiet = afterQuiet || numQuiet >= quietBefore;

        if (afterQuiet && level > 0.25f)
        {
            onsets.push_back (i);
            afterQuiet = false;
        }
    }

    return onsets;
}

/** JUCE's WAV reader behind a format of files named *.counted, which counts the frames a conversion reads. */
class CountingWavFormat final : public ReadOnlyAudioFormat
{
public:
    explicit CountingWavFormat (std::atomic<juce::int64>& counter)
        : ReadOnlyAudioFormat ("Counted WAV file", ".counted")
        , numFramesRead (counter)
    {
    }

    juce::Array<int> getPossibleSampleRates() override { return {}; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        std::unique_ptr<juce::AudioFormatReader> wav (juce::WavAudioFormat().createReaderFor (stream, deleteStreamIfOpeningFails));
        return wav != nullptr ? new Reader (std::move (wav), numFramesRead) : nullptr;
    }

private:
    class Reader final : public juce::AudioFormatReader
    {
    public:
        Reader (std::unique_ptr<juce::AudioFormatReader> wavReader, std::atomic<juce::int64>& counter)
            : juce::AudioFormatReader (nullptr, "Counted WAV file")
            , wav (std::move (wavReader))
            , numFramesRead (counter)
        {
            sampleRate = wav->sampleRate;
            bitsPerSample = wav->bitsPerSample;
            lengthInSamples = wav->lengthInSamples;
            numChannels = wav->numChannels;
            usesFloatingPointData = wav->usesFloatingPointData;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
        {
            numFramesRead += numSamples;
            return wav->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
        }

    private:
        std::unique_ptr<juce::AudioFormatReader> wav;
        std::atomic<juce::int64>& numFramesRead;
    };

    std::atomic<juce::int64>& numFramesRead;
};
} // namespace

//==============================================================================
TEST (ConverterShaping, TheTrimKeepsFiveMillisecondsBeforeTheFirstSoundAndEveryFrameAfterIt)
{
    constexpr int preRoll = 240; // 5 ms at 48 kHz

    struct Case
    {
        int numSilentBefore;
        int numSilentAfter;
        juce::int64 expectedTrimmedAtStart;
    };

    // The second case starts sounding within the first 5 ms: nothing can be kept before the input's start.
    for (const auto& testCase : { Case { 24000, 33600, 24000 - preRoll }, Case { 100, 0, 0 } })
    {
        SCOPED_TRACE (testCase.numSilentBefore);
        ScratchFolder scratch;
        // The first case has 24000 + 48000 + 33600 = 105600 frames. It loses 23760 at the start
        // and 33600 at the end, which leaves 48240: 240 frames of silence and the tone. The second
        // loses nothing and keeps its 48100 frames.
        const auto input = makeToneBetweenSilences (testCase.numSilentBefore, 48000, testCase.numSilentAfter);

        LoopShaping shaping;
        // An amplitude of 0.001, far below the tone's first and last samples and above digital
        // silence.
        shaping.trimBelowDecibels = -60.0;
        const auto converted = convertWithShaping (scratch, input, shaping);
        ASSERT_TRUE (converted.outcome.wasOk()) << converted.outcome.reason;

        const auto& output = converted.contents.audio;
        EXPECT_EQ (converted.outcome.shaping.trimmedAtStart, testCase.expectedTrimmedAtStart);
        EXPECT_EQ (converted.outcome.shaping.trimmedAtEnd, testCase.numSilentAfter);
        // Fatal, because the loop below uses the output's length to index the input; an output
        // that is too long would read past the input's end.
        ASSERT_EQ (converted.contents.lengthInSamples, input.getNumSamples() - testCase.expectedTrimmedAtStart - testCase.numSilentAfter);

        // Trimming alone moves no sample: the rest is the input, frame for frame, without dither.
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (0, i), input.getSample (0, i + (int) testCase.expectedTrimmedAtStart)) << "frame " << i;

        // Where the tone starts in the output: frame 240 in the first case, frame 100 in the
        // second. The peak must sit exactly there, with pure silence before it, so a trim that is
        // off by one frame fails.
        const auto firstSound = testCase.numSilentBefore - (int) testCase.expectedTrimmedAtStart;
        EXPECT_EQ (output.getMagnitude (0, 0, firstSound), 0.0f);
        EXPECT_GT (std::abs (output.getSample (0, firstSound)), 0.4f);
    }
}

TEST (ConverterShaping, ATrimThatLeavesNothingFailsAndWritesNothing)
{
    ScratchFolder scratch;
    juce::AudioBuffer<float> nearlySilent (2, 48000);
    nearlySilent.clear();
    nearlySilent.setSample (0, 1000, 0.0005f); // below -60 dBFS

    LoopShaping shaping;
    shaping.trimBelowDecibels = -60.0;
    // Rounding leaves the single sample at 16 steps rather than 0, so the file is not digitally
    // silent and it is the threshold that has to reject it.
    const auto converted = convertWithShaping (scratch, roundToSixteenBits (nearlySilent), shaping);

    EXPECT_EQ (converted.outcome.failure, Failure::inputTooShort);
    // Counting the files, instead of looking for out.wav, also catches a scratch file left under
    // another name.
    EXPECT_EQ (scratch.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "only the input may be left";
}

TEST (ConverterShaping, ALengthInBarsIsExactWhetherCutPaddedOrStretched)
{
    struct Case
    {
        const char* description;
        int numInput;
        double bars;
        double beatsPerMinute;
        int beatsPerBar;
        bool stretch;
        double crossfadeMilliseconds;
    };

    const Case cases[] {
        { "cut", 96000, 1.0, 130.0, 4, false, 0.0 }, // 88615.38 frames, rounded
        { "padded", 48000, 2.0, 120.0, 3, false, 0.0 }, // 144000 frames
        { "cut, crossfaded", 96000, 1.0, 130.0, 4, false, 20.0 },
        { "stretched", 72000, 2.0, 120.0, 4, true, 0.0 }, // 192000 frames from 72000
        { "stretched, crossfaded", 72000, 0.75, 97.0, 4, true, 30.0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);

        // Skips this case alone, so that the cut and padded cases still run where stretching is
        // unavailable.
        if (testCase.stretch && ! TimeStretcher::isAvailable())
            continue;

        ScratchFolder scratch;
        const auto input = roundToSixteenBits (makeTone (440.0, pedalRate, 2, testCase.numInput));

        LoopShaping shaping;
        shaping.length = LoopShaping::Length { testCase.bars, testCase.beatsPerMinute, testCase.beatsPerBar, testCase.stretch };
        shaping.crossfadeMilliseconds = testCase.crossfadeMilliseconds;
        const auto converted = convertWithShaping (scratch, input, shaping);
        ASSERT_TRUE (converted.outcome.wasOk()) << converted.outcome.reason;

        // The cut gives 1 * 4 * 60 / 130 * 48000 = 88615.38, so 88615 frames; the last case gives
        // 0.75 * 4 * 60 / 97 * 48000 = 89072.16, so 89072. Used alone, a crossfade shortens the
        // loop by its own length, but here the crossfaded cases must come out at the same exact
        // length.
        const auto expectedLength = std::llround (testCase.bars * testCase.beatsPerBar * 60.0 / testCase.beatsPerMinute * pedalRate);
        ASSERT_EQ (converted.contents.lengthInSamples, expectedLength);

        const auto& output = converted.contents.audio;
        const auto numOutput = output.getNumSamples();

        // The crossfaded cut matches none of the branches below, so for it the length is the whole
        // check. The frequency is measured over the middle half, away from whatever the ends go
        // through.
        if (testCase.stretch)
        {
            // Slower, not lower: the tone keeps its pitch and sounds to the end instead of stopping.
            EXPECT_NEAR (measureFrequency (output, numOutput / 4, numOutput / 2), 440.0, 5.0);
            // Looks at the last 100 ms, short of the final 100 frames. An input that was merely
            // padded would be silent here: its 72000 frames end well before frame 187200 or 84272,
            // where these windows start.
            EXPECT_GT (output.getMagnitude (0, numOutput - 4800, 4700), 0.3f);
        }
        else if (testCase.numInput < numOutput)
        {
            // The phrase must still sound in the 10 ms before its old end, and from that frame on
            // the padding must be exactly 0. Together they show that the silence is added after
            // the phrase, without shifting it and without dither.
            EXPECT_GT (output.getMagnitude (0, testCase.numInput - 480, 480), 0.4f);
            EXPECT_EQ (output.getMagnitude (0, testCase.numInput, numOutput - testCase.numInput), 0.0f);
        }
        else if (testCase.crossfadeMilliseconds == 0.0)
        {
            // The cut fades out over its last 5 ms, so that the loop does not click where it was cut.
            EXPECT_GT (output.getMagnitude (0, numOutput - 960, 480), 0.4f);
            // The window above covers 20 to 10 ms before the end, ahead of the 240-frame fade, so
            // it must still be at full level. The last sample lies at the bottom of the fade.
            EXPECT_LT (std::abs (output.getSample (0, numOutput - 1)), 0.01f);
        }
    }
}

TEST (ConverterShaping, ACutToALengthInBarsDecodesOnlyWhatThePhraseKeepsAndWritesTheSameBytes)
{
    // One bar at 240 beats per minute is one second. The same conversion with a trim that finds nothing
    // to cut decodes the whole input, as a trim must; what both write has to be the same, byte for byte.
    struct Case
    {
        const char* description;
        double inputRate;
        int numInputFrames;
        int pedalBits;
        int pedalChannels;
        double crossfadeMilliseconds;
        std::optional<double> loudnessTarget;
    };

    const Case cases[] {
        { "resampled", 44100.0, 20 * 44100, 16, 2, 0.0, {} },
        { "resampled, crossfaded", 44100.0, 20 * 44100, 24, 1, 50.0, {} },
        { "resampled, to a loudness", 44100.0, 20 * 44100, 16, 2, 0.0, -16.0 },
        { "resampled, crossfaded, to a loudness", 44100.0, 20 * 44100, 24, 1, 50.0, -16.0 },
        { "at the pedal's rate", pedalRate, 20 * 48000, 16, 2, 0.0, {} },
        { "shorter than the phrase, padded", 44100.0, 30000, 16, 2, 50.0, {} },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);

        if (testCase.loudnessTarget && ! LoudnessMeter::isAvailable())
            continue;

        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.counted");
        juce::Random random (7);
        auto audio = makeTone (440.0, testCase.inputRate, 2, testCase.numInputFrames, 0.3);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < testCase.numInputFrames; ++i)
                audio.setSample (channel, i, audio.getSample (channel, i) + 0.1f * (random.nextFloat() - 0.5f));

        ASSERT_TRUE (writeWavSamples (input, testCase.inputRate, 16, audio));

        LoopShaping cut;
        cut.length = LoopShaping::Length { 1.0, 240.0, 4, false };
        cut.crossfadeMilliseconds = testCase.crossfadeMilliseconds;
        cut.loudnessTarget = testCase.loudnessTarget;
        auto wholeInput = cut;
        wholeInput.trimBelowDecibels = -200.0;

        struct Run
        {
            AudioFileConverter::Outcome outcome;
            juce::int64 numFramesRead = 0;
            juce::MemoryBlock bytes;
        };

        const auto convert = [&] (const LoopShaping& shaping, const juce::String& outputName)
        {
            std::atomic<juce::int64> numFramesRead { 0 };
            AudioFileConverter converter;
            converter.getFormatManager().registerFormat (new CountingWavFormat (numFramesRead), false);

            Run run;
            run.outcome = converter.convert (input.getFullPathName(), scratch.getFile (outputName).getFullPathName(), (float) pedalRate, testCase.pedalBits, testCase.pedalChannels, AudioFileConverter::noSizeLimit, shaping);
            run.numFramesRead = numFramesRead;
            scratch.getFile (outputName).loadFileAsData (run.bytes);
            return run;
        };

        const auto whole = convert (wholeInput, "whole.wav");
        const auto shaped = convert (cut, "cut.wav");
        ASSERT_TRUE (whole.outcome.wasOk()) << whole.outcome.reason;
        ASSERT_TRUE (shaped.outcome.wasOk()) << shaped.outcome.reason;
        ASSERT_EQ (whole.numFramesRead, testCase.numInputFrames) << "the reference reads the whole input";

        // The phrase and the crossfade's frames past it, in input frames, and a few blocks more for the
        // resampler's filter and the decoder that reads ahead.
        const auto numKept = (juce::int64) std::ceil ((1000.0 + testCase.crossfadeMilliseconds) / 1000.0 * testCase.inputRate);
        EXPECT_LE (shaped.numFramesRead, juce::jmin ((juce::int64) testCase.numInputFrames, numKept + 6 * AudioFileConverter::blockSize));

        EXPECT_EQ (shaped.outcome.outputBytes, whole.outcome.outputBytes);
        EXPECT_GT (shaped.bytes.getSize(), 0u);
        EXPECT_TRUE (shaped.bytes == whole.bytes) << "the cut phrase differs from the one decoded in full";
        EXPECT_EQ (shaped.outcome.shaping.gainDecibels, whole.outcome.shaping.gainDecibels);
        EXPECT_EQ (shaped.outcome.shaping.loudnessReached, whole.outcome.shaping.loudnessReached);
        EXPECT_EQ (shaped.outcome.shaping.truePeakReached, whole.outcome.shaping.truePeakReached);
    }
}

TEST (ConverterShaping, AStretchKeepsTheTonesPitchWithinACent)
{
    if (! TimeStretcher::isAvailable())
        GTEST_SKIP() << "this build cannot stretch";

    struct Case
    {
        double frequency;
        double beatsPerMinute; // one bar of 4 from 2 s of tone: 120 keeps the length
    };

    // Slower by 2.5 and by 1.25, faster by 0.8, across the range of a bass line and a melody.
    for (const auto& testCase : { Case { 110.0, 48.0 }, Case { 440.0, 96.0 }, Case { 440.0, 150.0 }, Case { 1760.0, 96.0 } })
    {
        SCOPED_TRACE (juce::String (testCase.frequency) + " Hz at " + juce::String (testCase.beatsPerMinute) + " bpm");
        ScratchFolder scratch;

        LoopShaping shaping;
        shaping.length = LoopShaping::Length { 1.0, testCase.beatsPerMinute, 4, true };
        const auto converted = convertWithShaping (scratch, roundToSixteenBits (makeTone (testCase.frequency, pedalRate, 2, 96000)), shaping);
        ASSERT_TRUE (converted.outcome.wasOk()) << converted.outcome.reason;
        ASSERT_EQ (converted.contents.lengthInSamples, std::llround (4 * 60.0 / testCase.beatsPerMinute * pedalRate));

        // The middle, away from the ends where the stretcher starts and runs out.
        const auto numOutput = converted.contents.audio.getNumSamples();
        const auto frequency = measureFrequencyPrecisely (converted.contents.audio, numOutput / 8, numOutput * 3 / 4);
        EXPECT_NEAR (1200.0 * std::log2 (frequency / testCase.frequency), 0.0, 1.0) << frequency << " Hz";
    }
}

TEST (ConverterShaping, AStretchMovesEveryOnsetByTheRatioWithinHalfAPercent)
{
    if (! TimeStretcher::isAvailable())
        GTEST_SKIP() << "this build cannot stretch";

    constexpr int numBursts = 8, onsetSpacing = 24000; // 4 s, an onset every 500 ms
    const auto input = makeBursts (numBursts, onsetSpacing, 4800);
    ASSERT_EQ (findOnsets (input).size(), (size_t) numBursts) << "the fixture's onsets must be found";

    // Two bars of 4: 120 bpm keeps the length.
    for (const auto beatsPerMinute : { 48.0, 96.0, 150.0 })
    {
        SCOPED_TRACE (juce::String (beatsPerMinute) + " bpm");
        ScratchFolder scratch;

        LoopShaping shaping;
        shaping.length = LoopShaping::Length { 2.0, beatsPerMinute, 4, true };
        const auto converted = convertWithShaping (scratch, input, shaping);
        ASSERT_TRUE (converted.outcome.wasOk()) << converted.outcome.reason;

        const auto ratio = (double) converted.contents.lengthInSamples / input.getNumSamples();
        ASSERT_EQ (converted.contents.lengthInSamples, std::llround (8 * 60.0 / beatsPerMinute * pedalRate));

        const auto onsets = findOnsets (converted.contents.audio);
        ASSERT_EQ (onsets.size(), (size_t) numBursts);

        const auto spacing = (double) (onsets.back() - onsets.front()) / (numBursts - 1);
        EXPECT_NEAR (spacing / (onsetSpacing * ratio), 1.0, 0.005) << spacing << " frames between onsets";

        // Each onset lands within 50 ms of where the ratio puts it, on the beat of a loop rather than
        // flamming against it.
        for (int burst = 0; burst < numBursts; ++burst)
            EXPECT_NEAR (onsets[(size_t) burst], (onsetSpacing / 2 + burst * onsetSpacing) * ratio, 2400.0) << "onset " << burst;
    }
}

TEST (ConverterShaping, ACrossfadeMakesTheSeamNoSteeperThanTheRestOfTheLoop)
{
    // A second holds 437.25 periods: played as it is, the loop jumps from a peak to zero.
    const auto input = makeTone (437.25, pedalRate, 2, 48000);
    // In a sine of this frequency the steepest step is about 2 * pi * 437.25 / 48000 = 0.057 of
    // the peak. A seam that jumps by a whole peak is some 17 times as steep, which leaves plenty
    // of room above the factor of 2.
    const auto unshapedSteps = measureSteps (input);
    ASSERT_GT (unshapedSteps.acrossSeam, 2.0f * unshapedSteps.largestInside) << "the fixture must click without a crossfade";

    struct Case
    {
        double crossfadeMilliseconds;
        double fadeMilliseconds;
        int expectedLength;
    };

    // A crossfade takes its own length off the loop: 50 ms is 2400 frames and 2 ms is 96. Plain
    // fades bring both ends down to silence where they are, so the third case keeps its 48000
    // frames.
    for (const auto& testCase : { Case { 50.0, 0.0, 48000 - 2400 }, Case { 2.0, 0.0, 48000 - 96 }, Case { 0.0, 10.0, 48000 } })
    {
        SCOPED_TRACE (juce::String (testCase.crossfadeMilliseconds) + " ms crossfade, " + juce::String (testCase.fadeMilliseconds) + " ms fades");
        ScratchFolder scratch;

        LoopShaping shaping;
        shaping.crossfadeMilliseconds = testCase.crossfadeMilliseconds;
        shaping.fadeMilliseconds = testCase.fadeMilliseconds;
        const auto converted = convertWithShaping (scratch, input, shaping);
        ASSERT_TRUE (converted.outcome.wasOk()) << converted.outcome.reason;
        ASSERT_EQ (converted.contents.lengthInSamples, testCase.expectedLength);

        const auto steps = measureSteps (converted.contents.audio);
        // The limit is the steepest step within the same output, not a fixed number, so the seam
        // may be no more audible than the tone around it.
        EXPECT_LE (steps.acrossSeam, steps.largestInside);

        // Everything away from the seam is the tone as it was.
        EXPECT_GT (converted.contents.audio.getMagnitude (0, 20000, 4800), 0.49f);
    }
}

TEST (ConverterShaping, ACrossfadeOfALoudToneNeitherClipsNorClicks)
{
    // A 480 Hz tone at -1 dBFS has a period of 100 frames: the length decides how the end that is mixed
    // into the start lines up with it, from in phase (whose sum equal-power curves push 3 dB up) to opposed.
    const auto amplitude = std::pow (10.0, -1.0 / 20.0);

    struct Case
    {
        const char* description;
        int framesApart;
        bool keepsLevel;
    };

    const Case cases[] { { "ends in phase", 0, true }, { "ends a quarter period apart", 25, true }, { "ends opposed", 50, false }, { "ends a tenth apart", 10, true } };
    constexpr int period = 100;

    for (const auto crossfadeMilliseconds : { 20.0, 50.0 })
    {
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (juce::String (testCase.description) + ", " + juce::String (crossfadeMilliseconds) + " ms");
            // The end that is mixed in starts where the output ends, the crossfade's length before the input's.
            const auto crossfadeFrames = (int) (crossfadeMilliseconds * 48.0);
            const auto numInput = 48000 + (testCase.framesApart + crossfadeFrames) % period;
            ScratchFolder scratch;
            const auto input = makeTone (480.0, pedalRate, 2, numInput, amplitude);

            LoopShaping shaping;
            shaping.crossfadeMilliseconds = crossfadeMilliseconds;
            const auto converted = convertWithShaping (scratch, input, shaping);
            ASSERT_TRUE (converted.outcome.wasOk()) << converted.outcome.reason;

            const auto& output = converted.contents.audio;
            EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 32767.0f / 32768.0f);

            const auto steps = measureSteps (output);
            EXPECT_LE (steps.acrossSeam, steps.largestInside);

            // Within the crossfade the tone keeps its level, unless its two ends cancel each other.
            if (testCase.keepsLevel)
            {
                for (int start = 0; start + period <= crossfadeFrames; start += period)
                    EXPECT_NEAR (output.getMagnitude (0, start, period), amplitude, 0.02) << "period at " << start;
            }
        }
    }
}

TEST (ConverterShaping, ACrossfadeOfUnrelatedLoudEndsIsBroughtBelowFullScale)
{
    // Noise at nearly full scale: the equal-power mix of two unrelated ends rises above either of them.
    juce::AudioBuffer<float> noise (2, 48000);
    juce::Random random (3);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (channel, i, random.nextFloat() < 0.5f ? -0.98f : 0.98f);

    ScratchFolder scratch;
    LoopShaping shaping;
    shaping.crossfadeMilliseconds = 50.0;
    const auto converted = convertWithShaping (scratch, roundToSixteenBits (noise), shaping);
    ASSERT_TRUE (converted.outcome.wasOk()) << converted.outcome.reason;

    const auto& output = converted.contents.audio;
    EXPECT_LT (output.getMagnitude (0, output.getNumSamples()), 32767.0f / 32768.0f);
    EXPECT_LT (converted.outcome.shaping.gainDecibels, 0.0);
}

TEST (ConverterShaping, AStretchIsRefusedBeyondWhatTheStretcherDoesSoundly)
{
    if (! TimeStretcher::isAvailable())
        GTEST_SKIP() << "this build cannot stretch";

    // At 8 kHz, the lowest pedal rate, 4 bars at 120 beats per minute are 64000 frames.
    constexpr double lowRate = 8000.0;

    struct Case
    {
        const char* description;
        int numInput;
        double bars;
        bool trim;
        Failure failure;
    };

    const Case cases[] {
        { "64 times longer", 1000, 4.0, false, Failure::none },
        { "more than 64 times longer", 1000, 4.01, false, Failure::shapingOutOfRange },
        { "4800 times longer", 10, 0.75, false, Failure::shapingOutOfRange },
        { "64 times shorter", 64000, 0.0625, false, Failure::none },
        { "more than 64 times shorter", 64000, 0.062, false, Failure::shapingOutOfRange },
        { "more than 64 times longer once trimmed", 1000, 4.01, true, Failure::inputUnusable },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto inputFile = scratch.getFile ("in.wav");
        const auto outputFile = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeWavSamples (inputFile, lowRate, 16, makeTone (440.0, lowRate, 2, testCase.numInput)));

        LoopShaping shaping;
        shaping.length = LoopShaping::Length { testCase.bars, 120.0, 4, true };

        if (testCase.trim)
            shaping.trimBelowDecibels = -60.0;

        AudioFileConverter converter;
        const auto outcome = converter.convert (inputFile.getFullPathName(), outputFile.getFullPathName(), (float) lowRate, 16, 2, AudioFileConverter::noSizeLimit, shaping);
        EXPECT_EQ (outcome.failure, testCase.failure) << outcome.reason;

        if (testCase.failure == Failure::none)
        {
            EXPECT_EQ (readWav (outputFile).lengthInSamples, std::llround (testCase.bars * 2.0 * lowRate));
        }
        else
        {
            EXPECT_TRUE (outcome.reason.contains ("64 times")) << outcome.reason;
            EXPECT_FALSE (outputFile.exists());
        }
    }
}

TEST (ConverterShaping, AStopIsSeenAtEveryStageAndLeavesNoFileBehind)
{
    LoopShaping none, peak, stretch;
    peak.normalizePeakDecibels = -1.0;
    stretch.length = LoopShaping::Length { 4.0, 120.0, 4, true };

    struct Case
    {
        const char* description;
        LoopShaping shaping;
        const char* fileThatStops; // the stop comes once this file is there; before it, after a few checks
    };

    const Case cases[] {
        { "decoding", none, nullptr },
        { "decoding for the shaping", peak, nullptr },
        { "stretching", stretch, "out.wav.stretched" },
        { "writing the shaped output", peak, "out.wav" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);

        if (testCase.shaping.length && ! TimeStretcher::isAvailable())
            continue;

        ScratchFolder scratch;
        const auto inputFile = scratch.getFile ("in.wav");
        ASSERT_TRUE (writeWavSamples (inputFile, 44100.0, 16, makeTone (440.0, 44100.0, 2, 44100 * 3)));

        std::atomic<int> numChecks { 0 };
        std::atomic<bool> stopped { false };
        AudioFileConverter converter;
        converter.setStopCheck ([&]
                                {
                                    const auto stop = testCase.fileThatStops != nullptr ? scratch.getFile (testCase.fileThatStops).exists() : ++numChecks > 5;
                                    stopped = stopped || stop;
                                    return stop;
                                });
        const auto outcome = converter.convert (inputFile.getFullPathName(), scratch.getFile ("out.wav").getFullPathName(), (float) pedalRate, 16, 2, AudioFileConverter::noSizeLimit, testCase.shaping);

        EXPECT_TRUE (stopped.load()) << "the stage was reached";
        EXPECT_EQ (outcome.failure, Failure::stopped) << outcome.reason;
        EXPECT_EQ (scratch.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "only the input is left";
    }
}

TEST (ConverterShaping, ACrossfadeLongerThanHalfThePhraseIsRefused)
{
    ScratchFolder scratch;
    LoopShaping shaping;
    // 600 ms is 28800 frames, more than the 24000 that make up half of this one-second phrase.
    shaping.crossfadeMilliseconds = 600.0;
    const auto converted = convertWithShaping (scratch, makeTone (440.0, pedalRate, 2, 48000), shaping);

    EXPECT_EQ (converted.outcome.failure, Failure::inputTooShort);
    EXPECT_FALSE (scratch.getFile ("out.wav").exists());
}

TEST (ConverterShaping, ContradictoryOrUnbuildableShapingIsRefusedWithItsReason)
{
    struct Case
    {
        const char* description;
        LoopShaping shaping;
        bool refused;
    };

    LoopShaping crossfadeAndFade;
    crossfadeAndFade.crossfadeMilliseconds = 10.0;
    crossfadeAndFade.fadeMilliseconds = 10.0;

    LoopShaping zeroTempo;
    // The length in frames is divided by the tempo, so 0 beats per minute describes no length at
    // all.
    zeroTempo.length = LoopShaping::Length { 2.0, 0.0, 4, false };

    LoopShaping stretch;
    stretch.length = LoopShaping::Length { 2.0, 120.0, 4, true };

    LoopShaping loudness;
    loudness.loudnessTarget = -16.0;

    // Copies the loudness target and adds a peak level. Each asks for a gain of its own, so the
    // pair has to be refused even where loudness can be measured.
    LoopShaping loudnessAndPeak = loudness;
    loudnessAndPeak.normalizePeakDecibels = -1.0;

    // The first three cases are refused on any build. The last two are valid requests, refused
    // just where the stretcher or the loudness meter is unavailable, so their expectation is
    // looked up at run time.
    const Case cases[] {
        { "crossfade and fades", crossfadeAndFade, true },
        { "a tempo of 0", zeroTempo, true },
        { "loudness and peak", loudnessAndPeak, true },
        { "a stretch", stretch, ! TimeStretcher::isAvailable() },
        { "a loudness target", loudness, ! LoudnessMeter::isAvailable() },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        // The check needs no audio file. The converter must then come to the same verdict, down to
        // the wording of the reason.
        const auto status = LoopShaper::check (testCase.shaping);
        EXPECT_EQ (status.failed(), testCase.refused) << status.reason;

        if (testCase.refused)
        {
            AudioFileConverter converter;
            ScratchFolder scratch;
            // A readable tone in a plain format, so that the shaping is the one thing left to
            // object to.
            ASSERT_TRUE (writeWavSamples (scratch.getFile ("in.wav"), pedalRate, 16, makeTone (440.0, pedalRate, 2, 4800)));
            const auto refused = converter.convert (scratch.getFile ("in.wav").getFullPathName(), scratch.getFile ("out.wav").getFullPathName(), 48000.0f, 16, 2, AudioFileConverter::noSizeLimit, testCase.shaping);
            EXPECT_EQ (refused.failure, Failure::inputUnusable);
            EXPECT_EQ (refused.reason, status.reason);
            EXPECT_FALSE (scratch.getFile ("out.wav").exists());
        }
    }
}

TEST (ConverterShaping, AShapedOutputOverTheLimitIsRefusedAndNothingIsLeftBehind)
{
    // 2 s of tone between silences of 1 s: 4 s unshaped, the tone and 5 ms before it trimmed.
    const auto input = makeToneBetweenSilences (48000, 96000, 48000);
    juce::int64 headerSize = 0;

    {
        ScratchFolder scratch;
        ASSERT_TRUE (writeWavSamples (scratch.getFile ("in.wav"), pedalRate, 16, input));
        // Measured rather than assumed: the file's size less 4 bytes a frame (two channels of 16
        // bits). The limits below rely on the converter's output having a header of the same size.
        headerSize = scratch.getFile ("in.wav").getSize() - (juce::int64) input.getNumSamples() * 4;
    }

    struct Case
    {
        const char* description;
        LoopShaping shaping;
        juce::int64 sizeLimit;
        bool fits;
    };

    LoopShaping trim;
    trim.trimBelowDecibels = -60.0;
    LoopShaping fourBars;
    // 4 * 4 * 60 / 120 = 8 s, or 384000 frames: twice the input's 192000.
    fourBars.length = LoopShaping::Length { 4.0, 120.0, 4, false }; // 8 s
    LoopShaping crossfade;
    crossfade.crossfadeMilliseconds = 500.0; // 3.5 s

    // 96000 frames of tone and 240 of silence kept before it, at 4 bytes each: 384960 bytes and
    // the header.
    const auto trimmedSize = headerSize + (96000 + 240) * 4;

    // The limits show that the shaped length counts, not the input's. The unshaped audio takes
    // 768000 bytes, too many for the trimmed and crossfaded limits, yet those two cases must fit.
    // The four bars take 1536000 and must be refused, although the input as it stands would fit.
    const Case cases[] {
        { "trimmed, fits only once trimmed", trim, trimmedSize, true },
        { "trimmed, still too large", trim, trimmedSize - 1, false },
        { "four bars, longer than the input", fourBars, headerSize + 384000 * 4 - 1, false },
        { "crossfaded, fits only once shortened", crossfade, headerSize + 168000 * 4, true },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto inputFile = scratch.getFile ("in.wav");
        const auto outputFile = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeWavSamples (inputFile, pedalRate, 16, input));

        AudioFileConverter converter;
        const auto outcome = converter.convert (inputFile.getFullPathName(), outputFile.getFullPathName(), (float) pedalRate, 16, 2, testCase.sizeLimit, testCase.shaping);

        if (testCase.fits)
        {
            ASSERT_TRUE (outcome.wasOk()) << outcome.reason;
            // For the cases that fit, the limit is the exact expected size, so equality checks the
            // file's length and shows that a limit reached exactly is still allowed.
            EXPECT_EQ (outputFile.getSize(), testCase.sizeLimit);
        }
        else
        {
            EXPECT_EQ (outcome.failure, Failure::outputTooLarge) << outcome.reason;
            EXPECT_GT (outcome.outputBytes, testCase.sizeLimit);
            EXPECT_FALSE (outputFile.exists());
        }

        // The input and the output after a success, the input alone after a refusal.
        EXPECT_EQ (scratch.getFolder().getNumberOfChildFiles (juce::File::findFiles), testCase.fits ? 2 : 1) << "no scratch file is left";
    }
}

TEST (ConverterShaping, ShapingThatChangesNothingWritesTheBytesOfTheUnshapedConversion)
{
    // The scratch file keeps every bit of the decoded audio, and only shaping that changes samples turns
    // the dither on: a trim that finds nothing to cut, or a length the input already has, gives back
    // what the unshaped conversion writes, resampled (into 24 bits, which are rounded without dither,
    // whose noise would fall differently on blocks of another size) or copied exactly.
    LoopShaping trimNothing;
    // An amplitude of 1e-10, far less than one 16-bit step of about 0.00003, so even the quietest
    // non-zero sample of such a file counts as sound.
    trimNothing.trimBelowDecibels = -200.0;
    LoopShaping oneSecond;
    // 1 * 4 * 60 / 240 = 1 s, or 48000 frames at the pedal's rate, which is the length the input
    // has after resampling.
    oneSecond.length = LoopShaping::Length { 1.0, 240.0, 4, false };

    struct Case
    {
        const char* description;
        double inputRate;
        int pedalBits;
        LoopShaping shaping;
    };

    const Case cases[] {
        { "resampled, trimmed", 44100.0, 24, trimNothing },
        { "resampled, one second long", 44100.0, 24, oneSecond },
        { "in the pedal's format, trimmed", pedalRate, 16, trimNothing },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto unshaped = scratch.getFile ("unshaped.wav");
        const auto shaped = scratch.getFile ("shaped.wav");
        // As many frames as the rate has per second, so the input lasts one second at either rate.
        ASSERT_TRUE (writeTestWav (input, { testCase.inputRate, 2, 16, (int) testCase.inputRate }));

        AudioFileConverter converter;
        // The reference: the same conversion without a size limit or shaping argument. Input,
        // rate, word length and channels are shared with the call below, so the shaping is the
        // difference under test.
        ASSERT_TRUE (converter.convert (input.getFullPathName(), unshaped.getFullPathName(), (float) pedalRate, testCase.pedalBits, 2).wasOk());
        const auto outcome = converter.convert (input.getFullPathName(), shaped.getFullPathName(), (float) pedalRate, testCase.pedalBits, 2, AudioFileConverter::noSizeLimit, testCase.shaping);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        juce::MemoryBlock unshapedBytes, shapedBytes;
        ASSERT_TRUE (unshaped.loadFileAsData (unshapedBytes));
        ASSERT_TRUE (shaped.loadFileAsData (shapedBytes));
        // Compares the whole files, headers included, so a changed length or a single dithered
        // sample would show.
        EXPECT_TRUE (unshapedBytes == shapedBytes);
        EXPECT_EQ (outcome.shaping.trimmedAtStart + outcome.shaping.trimmedAtEnd, 0);
    }
}
