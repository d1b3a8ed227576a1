/*
 * Checks that converted audio lands on a loudness target without its true peak passing a limit, by
 * measuring the result again afterwards. Signals are synthesised, then either written as WAV files
 * and run through AudioFileConverter or fed in pieces straight into LoopShaper and TruePeakMeter.
 * The output goes to libebur128 for its loudness and to a 32 times oversampling soxr pass for its
 * peak, and those readings are held against both the request and the figures the conversion
 * reports. The loudness tests depend on WAVELIFT_HAS_LOUDNESS, while the sample-peak test at the
 * end is compiled either way.
 */
#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"
#include "audio/LoopShaper.h"
#include "audio/TruePeakMeter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <soxr.h>

#if WAVELIFT_HAS_LOUDNESS
    #include <ebur128.h>

namespace
{
// Serves both as the rate to convert to and as the rate to measure at, so the two cannot drift
// apart. A wrong rate would shift libebur128's weighting filter and the length of its gating
// blocks.
constexpr double pedalRate = 48000.0;

/** The output's loudness and true peak, measured here with libebur128 on its own, without the histogram
    the converter's meter keeps. */
struct Measured
{
    double loudness = 0.0;
    double truePeak = 0.0;
};

// Feeds the whole buffer in one call and reads both figures from the same state. The loudest
// channel decides the peak. The library gives it as a linear magnitude and it is turned into
// decibels here, so a silent buffer reads as minus infinity.
Measured measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto* state = ebur128_init ((unsigned) audio.getNumChannels(), (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * audio.getNumChannels()));

    // libebur128 takes one interleaved stream, with channel c of frame i at i * channels + c: in
    // stereo, the right sample of frame 3 is at index 7. The count passed afterwards is in frames,
    // not in floats.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            interleaved[(size_t) (i * audio.getNumChannels() + channel)] = audio.getSample (channel, i);

    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());

    Measured measured;
    ebur128_loudness_global (state, &measured.loudness);
    double highest = 0.0;

    for (unsigned channel = 0; channel < (unsigned) audio.getNumChannels(); ++channel)
    {
        double peak = 0.0;
        ebur128_true_peak (state, channel, &peak);
        highest = juce::jmax (highest, peak);
    }

    measured.truePeak = 20.0 * std::log10 (highest);
    ebur128_destroy (&state);
    return measured;
}

/** The true peak in dBTP as a reference judges it: the highest magnitude of the samples and of the audio
    upsampled 32 times with the resampler's most precise recipe. */
double measureReferenceTruePeak (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr int factor = 32;
    constexpr int blockSize = 2048;
    const auto numChannels = audio.getNumChannels();
    const auto numSamples = audio.getNumSamples();
    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto qualitySpec = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtimeSpec = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    auto* resampler = soxr_create (sampleRate, sampleRate * factor, (unsigned) numChannels, &error, &ioSpec, &qualitySpec, &runtimeSpec);
    EXPECT_EQ (error, nullptr);

    // In blocks, with room for all they give: the library's buffers stay small.
    juce::AudioBuffer<float> upsampled (numChannels, blockSize * factor * 2);
    std::vector<float*> output;

    for (int channel = 0; channel < numChannels; ++channel)
        output.push_back (upsampled.getWritePointer (channel));
    // Starting from the input's own samples keeps the reading from falling below the sample peak,
    // even where the upsampled points pass on either side of it. The value stays linear until the
    // return, where 0.5 would become about -6.02 dB.
    auto highest = audio.getMagnitude (0, numSamples);

    for (int start = 0; start <= numSamples; start += blockSize)
    {
        const auto numThisTime = juce::jmin (blockSize, numSamples - start);
        std::vector<const float*> input;

        for (int channel = 0; channel < numChannels; ++channel)
            input.push_back (audio.getReadPointer (channel, juce::jmin (start, numSamples - 1)));

        // One call may take only part of the block or fill the output, so the block is offered
        // again from the first frame not yet consumed. A full output buffer means that more may be
        // waiting, so a block is left once all its input is taken and the buffer came back with
        // room. 2048 frames in give about 65536 out, against room for 131072.
        for (size_t consumed = 0;;)
        {
            size_t inputDone = 0, outputDone = 0;
            const auto isEnd = numThisTime <= 0;
            std::vector<const float*> from;

            for (auto* channel : input)
                from.push_back (channel + consumed);

            soxr_process (resampler, isEnd ? nullptr : from.data(), isEnd ? 0 : (size_t) numThisTime - consumed, isEnd ? nullptr : &inputDone, output.data(), (size_t) upsampled.getNumSamples(), &outputDone);
            consumed += inputDone;

            for (int channel = 0; channel < numChannels; ++channel)
                highest = juce::jmax (highest, upsampled.getMagnitude (channel, 0, (int) outputDone));

            if (isEnd ? outputDone == 0 : consumed == (size_t) numThisTime && outputDone < (size_t) upsampled.getNumSamples())
                break;
        }

        if (numThisTime <= 0)
            break;
    }

    soxr_delete (resampler);
    return 20.0 * std::log10 ((double) highest);
}

/** A quiet tone, a louder tone at another rate, and a quiet tone with a full-scale click every 100 ms,
    whose peak keeps it from being raised all the way. */
juce::AudioBuffer<float> makeFixture (int kind, double sampleRate)
{
    // Two seconds, which at 48 kHz is 96000 samples and puts the clicks of kind 2 at 2400, 7200
    // and so on up to 93600. They replace samples of the first channel alone.
    const auto numSamples = (int) (sampleRate * 2.0);
    // An amplitude of 0.01 is -40 dB and 0.25 about -12 dB, so for the targets of -16 and -23 used
    // below the first tone has to go up and the second down.
    auto audio = makeTone (kind == 1 ? 997.0 : 440.0, sampleRate, 2, numSamples, kind == 1 ? 0.25 : 0.01);

    // The clicks keep clear of the edges, where the reference's filter starts and ends.
    if (kind == 2)
        for (int i = (int) (sampleRate / 20.0); i < numSamples; i += (int) (sampleRate / 10.0))
            audio.setSample (0, i, 0.99f);

    return audio;
}
/** A tone high in the band or noise, faded in and out over 10 ms (a tone that starts at once rings at its
    edges by as much as the filter that reconstructs it is steep, which no two references agree on). */
juce::AudioBuffer<float> makeFadedSignal (double frequency, double phase, double sampleRate, int numSamples, int seed = 7)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    juce::Random random (seed);
    const auto numFaded = (int) (sampleRate / 100.0);

    for (int i = 0; i < numSamples; ++i)
    {
        // Runs from 0 on the first and last samples to 1 after numFaded samples, 480 at 48 kHz.
        // The raised cosine below turns it into a smooth gain: 240 samples in, edge is 0.5 and so
        // is the gain.
        const auto edge = juce::jmin (1.0, (double) juce::jmin (i, numSamples - 1 - i) / numFaded);
        // A frequency of 0 selects noise. The random source advances for noise alone, so the seed
        // fixes the noise and has no effect on a tone.
        const auto value = (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge))
                           * (frequency > 0.0 ? 0.3 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate + phase)
                                              : 0.3 * (random.nextDouble() * 2.0 - 1.0));
        audio.setSample (0, i, (float) value);
        // Half the level and in phase, so the first channel holds the peak.
        audio.setSample (1, i, (float) (0.5 * value));
    }

    return audio;
}

// Passes the audio to a new meter in calls of pieceSize frames, the last one possibly shorter, and
// returns the linear peak. For mono audio the second pointer falls back to channel 0 instead of
// reaching past the buffer.
double meterInPieces (const juce::AudioBuffer<float>& audio, double sampleRate, int pieceSize)
{
    TruePeakMeter meter (sampleRate, audio.getNumChannels());

    for (int start = 0; start < audio.getNumSamples(); start += pieceSize)
    {
        const float* channels[] { audio.getReadPointer (0, start), audio.getReadPointer (juce::jmin (1, audio.getNumChannels() - 1), start) };
        meter.add (channels, juce::jmin (pieceSize, audio.getNumSamples() - start));
    }

    return meter.getPeak();
}
} // namespace

//==============================================================================
TEST (TruePeakMeter, ReadsAsAFinelyOversampledReferenceWhateverTheBlocks)
{
    struct Case
    {
        const char* description;
        double frequency; // 0: noise
        // In radians. Noise has no phase, so there a value above 0 picks the other seed instead.
        double phase;
        double sampleRate;
    };

    // The first case shows why the samples alone are not enough. At a quarter of the rate with a
    // phase of pi/4, each sample outside the fades has a magnitude of 0.3 * sin (45 degrees),
    // about 0.212, while the wave between them reaches 0.3, which is 3 dB higher.
    const Case cases[] {
        { "a quarter of the rate, peaks midway", 12000.0, 0.25 * juce::MathConstants<double>::pi, 48000.0 },
        { "15 kHz", 15013.0, 0.3, 48000.0 },
        { "17.5 kHz", 17497.0, 0.1, 44100.0 },
        { "19 kHz", 19001.0, 0.7, 44100.0 },
        { "21 kHz", 21001.0, 0.5, 48000.0 },
        { "noise", 0.0, 0.0, 48000.0 },
        { "other noise", 0.0, 1.0, 44100.0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        const auto audio = makeFadedSignal (testCase.frequency, testCase.phase, testCase.sampleRate, 30000, testCase.phase > 0.0 ? 11 : 7);
        const auto reference = measureReferenceTruePeak (audio, testCase.sampleRate);
        // One call with everything is the yardstick for the split runs below, which have to equal
        // it exactly. A piece of blockFrames + 1 frames cannot fit in one block of the meter, so
        // each full piece of that size crosses a block's edge.
        const auto whole = meterInPieces (audio, testCase.sampleRate, audio.getNumSamples());
        const auto read = 20.0 * std::log10 (whole);
        // Reading low is the side that matters to a limit, since audio could then pass it
        // unnoticed. The meter may be at most 0.04 dB below the reference here.
        EXPECT_GT (read, reference - 0.04);
        EXPECT_LT (read, reference + 0.05);

        // Every point comes from the same stretch of input in the same order, however the input arrives.
        for (const auto pieceSize : { 7, 1000, TruePeakMeter::blockFrames + 1 })
            EXPECT_EQ (meterInPieces (audio, testCase.sampleRate, pieceSize), whole) << pieceSize;
    }
}

TEST (TruePeakMeter, MeasuringOnlyTheBlocksNearThePeakReadsAsTheWholeOfAScaledCopy)
{
    // Faint noise with bursts of a high tone whose peaks lie between the samples, all within a hair of one
    // another: at a block's edge, where the parabolas reach into the next block, inside another block, and
    // at the very end, where the filter rings past the last frame.
    constexpr double sampleRate = 48000.0;
    // Six full blocks and a seventh of 100 frames, which is why seven block peaks are expected
    // below. The last burst lies wholly in the short one.
    constexpr int numSamples = TruePeakMeter::blockFrames * 6 + 100;
    auto audio = makeFadedSignal (0.0, 0.0, sampleRate, numSamples);
    audio.applyGain (1.0e-4f);

    // Adds a burst up to 80 samples wide, cut off at the buffer's ends. The offset of half a
    // sample puts the crest between centre - 1 and centre, where both neighbours catch only cos
    // (71.25 degrees) of it, about 0.32. The second channel carries the same burst inverted.
    const auto addBurst = [&] (int centre, double amplitude)
    {
        for (int i = juce::jmax (0, centre - 40); i < juce::jmin (numSamples, centre + 40); ++i)
        {
            const auto window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - centre) / 40.0);
            const auto value = (float) (amplitude * window * std::cos (juce::MathConstants<double>::twoPi * 19000.0 * (i - centre + 0.5) / sampleRate));
            audio.addSample (0, i, value);
            audio.addSample (1, i, -value);
        }
    };

    // The first crest falls just ahead of the edge between the second and third blocks. The three
    // amplitudes differ by less than 0.003 percent, well inside the 0.1 percent that selects
    // blocks below, so all three blocks have to be picked.
    addBurst (TruePeakMeter::blockFrames * 2, 0.7);
    addBurst (TruePeakMeter::blockFrames * 4 + 3000, 0.69998);
    addBurst (numSamples - 2, 0.69999);

    TruePeakMeter first (sampleRate, 2);
    first.add (audio.getArrayOfReadPointers(), numSamples);
    const auto highest = first.getPeak();
    const auto& blockPeaks = first.getBlockPeaks();
    ASSERT_EQ (blockPeaks.size(), (size_t) 7);

    for (const auto gain : { 0.5f, 1.3f })
    {
        SCOPED_TRACE (gain);
        auto scaled = audio;
        scaled.applyGain (gain);

        std::vector<bool> nearThePeak (blockPeaks.size());

        // The choice is made from the pass before the gain, which works because a gain multiplies
        // the peaks of all blocks alike and so keeps their order. The slack of 0.1 percent keeps
        // in a block that rounding could turn into the highest after scaling.
        for (size_t block = 0; block < blockPeaks.size(); ++block)
            nearThePeak[block] = blockPeaks[block] >= highest * (1.0 - 1.0e-3);

        const auto numNear = std::count (nearThePeak.begin(), nearThePeak.end(), true);
        EXPECT_GE (numNear, 3);
        // At least one block has to be left out, or the match with the whole measurement below
        // would prove nothing.
        EXPECT_LT (numNear, (long) blockPeaks.size());

        TruePeakMeter whole (sampleRate, 2), selective (sampleRate, 2);
        // Set before the first frames go in. Both meters then get the same pieces of the same
        // scaled audio, so their peaks can be compared for exact equality.
        selective.meterOnlyBlocks (nearThePeak);

        for (int start = 0; start < numSamples; start += 2048)
        {
            const float* channels[] { scaled.getReadPointer (0, start), scaled.getReadPointer (1, start) };
            whole.add (channels, juce::jmin (2048, numSamples - start));
            selective.add (channels, juce::jmin (2048, numSamples - start));
        }

        EXPECT_EQ (selective.getPeak(), whole.getPeak());
        // The gain rounds each float sample, so the scaled peak follows the earlier one within a
        // small tolerance and not to the last bit.
        EXPECT_NEAR (whole.getPeak(), highest * gain, highest * 1.0e-5);

        // The others were left out.
        const auto& measured = selective.getBlockPeaks();
        // A block that was skipped shows a peak of zero, while even the faint noise gives a
        // metered block more than that. The count therefore tells skipping from measuring.
        EXPECT_EQ (std::count_if (measured.begin(), measured.end(), [] (float blockPeak)
                                  {
                                      return blockPeak > 0.0f;
                                  }),
                   numNear);
    }
}

TEST (ConverterLoudness, TheFiguresReachedAreThoseOfTheOutputMeasuredWhole)
{
    // The shaper derives them from its measurement before the gain; a meter over the whole output it gives
    // must read the same. The phrase: noise with a click whose peak sets the gain at the limit, at the
    // edge of a block of the true-peak meter.
    constexpr double sampleRate = 48000.0;
    constexpr int numSamples = 3 * 48000;

    for (const auto limited : { false, true })
    {
        SCOPED_TRACE (limited);
        auto audio = makeFadedSignal (0.0, 0.0, sampleRate, numSamples);
        audio.applyGain (0.1f);

        // Without the click the noise stays near 0.03 and has room to be raised to the target.
        // With it the phrase already peaks at 0.99, about -0.09 dB, which is above the -1 dB
        // limit, so the gain has to go down instead.
        if (limited)
            audio.setSample (0, TruePeakMeter::blockFrames * 5, 0.99f);

        LoopShaping shaping;
        shaping.loudnessTarget = -16.0;
        shaping.crossfadeMilliseconds = 50.0;

        ScratchFolder scratch;
        // The shaper is driven in a fixed order: startDecoding, addDecoded for each piece,
        // finishDecoding, then readOutput until getOutputLength frames have been read. Each of
        // these steps can fail, and the assertions end the test at the first that does.
        LoopShaper shaper (shaping, sampleRate, 2, numSamples, std::ldexp (1.0, -15), scratch.getFile ("out.wav"), std::numeric_limits<int>::max());
        ASSERT_FALSE (shaper.startDecoding().failed());

        for (int start = 0; start < numSamples; start += 1000)
        {
            const float* channels[] { audio.getReadPointer (0, start), audio.getReadPointer (1, start) };
            ASSERT_FALSE (shaper.addDecoded (channels, juce::jmin (1000, numSamples - start)).failed());
        }

        ASSERT_FALSE (shaper.finishDecoding().failed());

        // Two meters follow the same output. LoudnessMeter supplies the true peak, and the
        // libebur128 state, opened for integrated loudness alone, supplies the loudness.
        LoudnessMeter meter (sampleRate, 2);
        auto* state = ebur128_init (2, (unsigned long) sampleRate, EBUR128_MODE_I);
        juce::AudioBuffer<float> block (2, 2048);
        std::vector<float> interleaved;

        for (juce::int64 position = 0; position < shaper.getOutputLength();)
        {
            // The length comes from the shaper and not from numSamples, and the last piece is cut
            // to what is left of it.
            const auto numThisTime = (int) juce::jmin ((juce::int64) 2048, shaper.getOutputLength() - position);
            ASSERT_FALSE (shaper.readOutput (block, numThisTime).failed());
            meter.add (block.getArrayOfReadPointers(), numThisTime);
            interleaved.resize ((size_t) numThisTime * 2);

            for (int i = 0; i < numThisTime; ++i)
                for (int channel = 0; channel < 2; ++channel)
                    interleaved[(size_t) (i * 2 + channel)] = block.getSample (channel, i);

            ebur128_add_frames_float (state, interleaved.data(), (size_t) numThisTime);
            position += numThisTime;
        }

        double loudness = 0.0;
        ebur128_loudness_global (state, &loudness);
        ebur128_destroy (&state);

        const auto result = shaper.getResult();
        ASSERT_TRUE (result.truePeakReached.has_value() && result.loudnessReached.has_value());
        // The peak has to match to the last bit, while the loudness, summed up by a separate
        // state, may differ by a millionth.
        EXPECT_EQ (*result.truePeakReached, meter.getTruePeakDecibels());
        EXPECT_NEAR (*result.loudnessReached, loudness, 1.0e-6);

        // With the click the peak stops short of -1 dB by maxUnderReadDecibels, the allowance for
        // a meter that reads low. Without it nothing holds the gain back and the target itself is
        // reached.
        if (limited)
            EXPECT_NEAR (*result.truePeakReached, -1.0 - TruePeakMeter::maxUnderReadDecibels, 0.01);
        else
            EXPECT_NEAR (*result.loudnessReached, -16.0, 0.05);
    }
}

//==============================================================================
TEST (ConverterLoudness, TheTargetIsReachedUnlessTheTruePeakLimitHoldsItBack)
{
    struct Case
    {
        const char* description;
        int fixture;
        double inputRate;
        double target;
        double truePeakLimit;
        // Whether the peak limit decides the gain instead of the target.
        bool limited;
    };

    // The clicks of 0.99 stand above both limits used with them. They need a cut of about 0.9 dB
    // for the limit of -1 and 5.9 dB for -6, so the quiet tone ends up lower still, far from its
    // target.
    const Case cases[] {
        { "quiet tone raised", 0, 48000.0, -16.0, -1.0, false },
        { "loud tone at 44.1 kHz lowered", 1, 44100.0, -23.0, -1.0, false },
        { "clicks held back by the peak", 2, 48000.0, -16.0, -1.0, true },
        { "clicks held back by a lower limit", 2, 48000.0, -16.0, -6.0, true },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeWavSamples (input, testCase.inputRate, 16, makeFixture (testCase.fixture, testCase.inputRate)));

        LoopShaping shaping;
        shaping.loudnessTarget = testCase.target;
        shaping.truePeakLimitDecibels = testCase.truePeakLimit;

        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), (float) pedalRate, 16, 2, AudioFileConverter::noSizeLimit, shaping);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        const auto written = readWav (output).audio;
        auto measured = measure (written, pedalRate);
        // Replaces libebur128's peak with the more finely oversampled one, so the limit is judged
        // by the closer reading and without any tolerance.
        measured.truePeak = measureReferenceTruePeak (written, pedalRate);
        EXPECT_LE (measured.truePeak, testCase.truePeakLimit);

        if (testCase.limited)
        {
            // Missing the target by more than 1 dB shows that the limit stepped in. The check
            // after it shows that the gain still went nearly as far as the limit allows.
            EXPECT_LT (measured.loudness, testCase.target - 1.0);
            // Below the limit by no more than the margin kept for the meter's error.
            EXPECT_NEAR (measured.truePeak, testCase.truePeakLimit, 0.15);
        }
        else
        {
            EXPECT_NEAR (measured.loudness, testCase.target, 0.2);
        }

        // What the conversion reports is what was written.
        ASSERT_TRUE (outcome.shaping.loudnessReached.has_value());
        ASSERT_TRUE (outcome.shaping.truePeakReached.has_value());
        EXPECT_NEAR (*outcome.shaping.loudnessReached, measured.loudness, 0.1);
        EXPECT_NEAR (*outcome.shaping.truePeakReached, measured.truePeak, 0.05);
        // Each case needs its level changed, so a reported gain of exactly 0 could not be right.
        EXPECT_NE (outcome.shaping.gainDecibels, 0.0);
    }
}

TEST (ConverterLoudness, NoOutputPassesTheTruePeakLimitAsAnOversampledReferenceJudgesIt)
{
    // Tones high in the band with their peaks between the samples, where a four times oversampled meter
    // reads low, and noise. The target is too loud for any of them, so the limit decides every gain.
    struct Case
    {
        const char* description;
        double frequency; // 0: noise
        double phase;
        double sampleRate;
    };

    const Case cases[] {
        { "a quarter of the rate, peaks midway", 12000.0, 0.25 * juce::MathConstants<double>::pi, 48000.0 },
        { "15 kHz", 15013.0, 0.3, 48000.0 },
        { "17.5 kHz", 17497.0, 0.1, 44100.0 },
        { "19 kHz", 19001.0, 0.7, 44100.0 },
        { "20 kHz", 20011.0, 0.2, 48000.0 },
        { "21 kHz", 21001.0, 0.5, 48000.0 },
        { "noise", 0.0, 0.0, 48000.0 },
    };

    // Two limits show that the margin follows the limit asked for and is not tied to one level.
    // The tones peak at 0.3, about -10.5 dB, so they are raised by roughly 8.5 dB for the limit of
    // -2 and 4.5 dB for -6.
    for (const auto limit : { -2.0, -6.0 })
    {
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (juce::String (testCase.description) + ", limit " + juce::String (limit));
            const auto numSamples = (int) testCase.sampleRate;
            juce::AudioBuffer<float> audio (2, numSamples);
            // Made anew with the same seed for each case, so the noise is identical under both
            // limits.
            juce::Random random (7);

            // Faded in and out over 10 ms: a tone that starts at once rings at its edges by as much as the
            // filter that reconstructs it is steep, which no two references agree on.
            const auto numFaded = (int) (testCase.sampleRate / 100.0);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto edge = juce::jmin (1.0, (double) juce::jmin (i, numSamples - 1 - i) / numFaded);
                const auto value = (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * edge))
                                   * (testCase.frequency > 0.0 ? 0.3 * std::sin (juce::MathConstants<double>::twoPi * testCase.frequency * i / testCase.sampleRate + testCase.phase)
                                                               : 0.3 * (random.nextDouble() * 2.0 - 1.0));
                audio.setSample (0, i, (float) value);
                audio.setSample (1, i, (float) (0.5 * value));
            }

            ScratchFolder scratch;
            const auto input = scratch.getFile ("in.wav");
            const auto output = scratch.getFile ("out.wav");
            ASSERT_TRUE (writeWavSamples (input, testCase.sampleRate, 32, audio));

            LoopShaping shaping;
            shaping.loudnessTarget = 0.0;
            shaping.truePeakLimitDecibels = limit;

            AudioFileConverter converter;
            // Converting to the input's own rate leaves no change of rate to alter the peaks, and
            // 24 bits keep the rounding far below the 0.15 dB window checked below.
            const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), (float) testCase.sampleRate, 24, 2, AudioFileConverter::noSizeLimit, shaping);
            ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

            const auto reference = measureReferenceTruePeak (readWav (output).audio, testCase.sampleRate);
            EXPECT_LE (reference, limit);

            // Held back by the limit, not by a margin far wider than the meter's error.
            EXPECT_GT (reference, limit - 0.15);
            ASSERT_TRUE (outcome.shaping.truePeakReached.has_value());
            EXPECT_NEAR (*outcome.shaping.truePeakReached, reference, 0.05);
        }
    }
}

TEST (ConverterLoudness, APhraseTooQuietOrTooShortToMeasureSaysWhich)
{
    struct Case
    {
        const char* description;
        int numSamples;
        double amplitude;
        AudioFileConverter::Failure failure;
        const char* reason;
    };

    // Each case has one thing wrong with it. The silent phrase lasts a full second, so its length
    // is no obstacle, and the other has an amplitude of 0.5 but only 6672 / 48000 = 0.139 seconds.
    const Case cases[] {
        { "silent", 48000, 0.0, AudioFileConverter::Failure::inputUnusable, "too quiet" },
        { "139 ms", 6672, 0.5, AudioFileConverter::Failure::inputTooShort, "too short for a loudness measurement" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        ASSERT_TRUE (writeWavSamples (scratch.getFile ("in.wav"), pedalRate, 16, makeTone (440.0, pedalRate, 2, testCase.numSamples, testCase.amplitude)));

        LoopShaping shaping;
        shaping.loudnessTarget = -16.0;

        AudioFileConverter converter;
        const auto outcome = converter.convert (scratch.getFile ("in.wav").getFullPathName(), scratch.getFile ("out.wav").getFullPathName(), (float) pedalRate, 16, 2, AudioFileConverter::noSizeLimit, shaping);
        // Both the kind of failure and its wording are checked, so a mixed-up diagnosis does not
        // pass. A refused conversion also has to leave no output file behind.
        EXPECT_EQ (outcome.failure, testCase.failure);
        EXPECT_TRUE (outcome.reason.contains (testCase.reason)) << outcome.reason;
        EXPECT_FALSE (scratch.getFile ("out.wav").exists());
    }

    // One gating block is enough.
    ScratchFolder scratch;
    // 19200 samples at 48 kHz are 400 ms, the length of a gating block in ITU-R BS.1770, so this
    // phrase holds exactly one.
    ASSERT_TRUE (writeWavSamples (scratch.getFile ("in.wav"), pedalRate, 16, makeTone (440.0, pedalRate, 2, 19200)));
    LoopShaping shaping;
    shaping.loudnessTarget = -16.0;
    AudioFileConverter converter;
    const auto outcome = converter.convert (scratch.getFile ("in.wav").getFullPathName(), scratch.getFile ("out.wav").getFullPathName(), (float) pedalRate, 16, 2, AudioFileConverter::noSizeLimit, shaping);
    EXPECT_TRUE (outcome.wasOk()) << outcome.reason;
}
#endif

TEST (ConverterLoudness, PeakNormalisingPutsTheHighestSampleAtTheLevel)
{
    for (const auto level : { -3.0, -0.1 })
    {
        SCOPED_TRACE (level);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");
        // An amplitude of 0.1 is -20 dB, so the gain that reaches a level is level + 20. For -3
        // that is 17 dB and a highest sample of about 0.708, for -0.1 it is 19.9 dB and about
        // 0.989. The tolerance below is two steps of 16-bit audio.
        ASSERT_TRUE (writeWavSamples (input, 48000.0, 16, makeTone (440.0, 48000.0, 2, 48000, 0.1)));

        LoopShaping shaping;
        shaping.normalizePeakDecibels = level;

        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2, AudioFileConverter::noSizeLimit, shaping);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        // Within the dither's step either way.
        EXPECT_NEAR (readWav (output).audio.getMagnitude (0, 48000), std::pow (10.0, level / 20.0), 2.0 / 32768.0);
        EXPECT_NEAR (outcome.shaping.gainDecibels, level + 20.0, 0.01);
    }
}
