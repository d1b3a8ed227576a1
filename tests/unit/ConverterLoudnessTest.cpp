/*
 * Checks the gain a conversion applies when it is asked for a loudness target or a peak level. The
 * loudness tests write a fixture, convert it with a LoopShaping, read the output back and measure
 * it independently, then compare that with both the request and the figures in the outcome. They
 * are built only with WAVELIFT_HAS_LOUDNESS, while the peak test needs no meter and is always
 * built.
 */
#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"

#include <cmath>
#include <gtest/gtest.h>

#if WAVELIFT_HAS_LOUDNESS
    #include <ebur128.h>

namespace
{
constexpr double pedalRate = 48000.0;

/** The output's loudness and true peak, measured here with libebur128 on its own, without the histogram
    the converter's meter keeps. */
struct Measured
{
    double loudness = 0.0;
    double truePeak = 0.0;
};

// The rate passed in must be that of the audio, since the meter's filters and block lengths depend
// on it.
Measured measure (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    auto* state = ebur128_init ((unsigned) audio.getNumChannels(), (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    // The meter takes whole frames with the channels side by side, so sample i of a channel goes
    // to i * channels + channel: in stereo, sample 3 of the right channel lands at index 7.
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * audio.getNumChannels()));

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            interleaved[(size_t) (i * audio.getNumChannels() + channel)] = audio.getSample (channel, i);

    ebur128_add_frames_float (state, interleaved.data(), (size_t) audio.getNumSamples());

    Measured measured;
    ebur128_loudness_global (state, &measured.loudness);
    double highest = 0.0;

    // The library reports the peak for one channel at a time, and the limit applies to the loudest
    // of them.
    for (unsigned channel = 0; channel < (unsigned) audio.getNumChannels(); ++channel)
    {
        double peak = 0.0;
        ebur128_true_peak (state, channel, &peak);
        highest = juce::jmax (highest, peak);
    }

    // The peaks are linear, so 0.5 becomes about -6.02 dB. Digital silence would give minus
    // infinity.
    measured.truePeak = 20.0 * std::log10 (highest);
    ebur128_destroy (&state);
    return measured;
}

/** A quiet tone, a louder tone at another rate, and a quiet tone with a full-scale click every 100 ms,
    whose peak keeps it from being raised all the way. */
juce::AudioBuffer<float> makeFixture (int kind, double sampleRate)
{
    // Integrated loudness is gathered from 400 ms blocks that start every 100 ms, so two seconds
    // give 17 of them.
    const auto numSamples = (int) (sampleRate * 2.0);
    auto audio = makeTone (kind == 1 ? 997.0 : 440.0, sampleRate, 2, numSamples, kind == 1 ? 0.25 : 0.01);

    // At 48 kHz the step is 4800 samples, which puts 20 clicks in the 96000 frames, on the first
    // channel only.
    if (kind == 2)
        for (int i = 0; i < numSamples; i += (int) (sampleRate / 10.0))
            audio.setSample (0, i, 0.99f);

    return audio;
}
} // namespace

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
        bool limited;
    };

    // The quiet tone peaks at -40 dB, so raising it by some 24 dB still leaves it far below the
    // limit. The clicks at 0.99 already peak just under 0 dB, above both limits, so there is no
    // room to raise the tone beneath them.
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

        const auto measured = measure (readWav (output).audio, pedalRate);
        // The limit has to hold in every case, whether or not it was what decided the gain.
        EXPECT_LE (measured.truePeak, testCase.truePeakLimit);

        if (testCase.limited)
        {
            // The output must miss the target by more than 1 dB and sit within 0.1 dB of the
            // limit, which shows that the peak, and not some other cause, stopped the gain.
            EXPECT_LT (measured.loudness, testCase.target - 1.0);
            EXPECT_NEAR (measured.truePeak, testCase.truePeakLimit, 0.1);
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
        // None of the fixtures starts at its target, so a gain of exactly zero would mean the
        // shaping was not applied or not reported.
        EXPECT_NE (outcome.shaping.gainDecibels, 0.0);
    }
}

TEST (ConverterLoudness, ASilentPhraseHasNoLoudnessToReach)
{
    ScratchFolder scratch;
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    ASSERT_TRUE (writeWavSamples (scratch.getFile ("in.wav"), pedalRate, 16, silence));

    LoopShaping shaping;
    shaping.loudnessTarget = -16.0;

    AudioFileConverter converter;
    const auto outcome = converter.convert (scratch.getFile ("in.wav").getFullPathName(), scratch.getFile ("out.wav").getFullPathName(), (float) pedalRate, 16, 2, AudioFileConverter::noSizeLimit, shaping);
    // No block of silence passes the loudness gate, so no finite gain could reach -16. The
    // conversion must fail and leave no output file behind.
    EXPECT_EQ (outcome.failure, AudioFileConverter::Failure::inputUnusable);
    EXPECT_FALSE (scratch.getFile ("out.wav").exists());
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
        // The amplitude of 0.1 is a peak of -20 dB, which is where the gain of level + 20 checked
        // below comes from: 17 dB for -3 and 19.9 dB for -0.1.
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
