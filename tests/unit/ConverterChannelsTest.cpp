/*
 * Checks that surround files are read with the right speaker on each channel and mixed down to
 * stereo and mono with the expected gains. Every speaker has a sine of its own frequency, so its
 * share of the mix can still be measured after the channels are added together. getCases lists the
 * files, writeInput makes or copies each one, and measureTone reads one frequency back from the
 * converted output. The expected level comes from getStandardGains, scaled by the sum of the gains
 * on the louder side.
 */
#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"
#include "audio/ChannelLayout.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;
using Speaker = juce::AudioChannelSet::ChannelType;

constexpr double pedalRate = 48000.0;
// Low enough that the mix has room to spare: once the gains of a side add up to at most 1, all
// tones together peak at no more than 0.25.
constexpr float toneLevel = 0.25f;

/** Every speaker's own tone, a whole number of periods in a tenth of a second, as data/make-format-fixtures.sh
    gives them too. */
double getToneFrequency (Speaker speaker)
{
    switch (speaker)
    {
        case Set::left:
            return 400.0;
        case Set::right:
            return 600.0;
        case Set::centre:
            return 1000.0;
        case Set::LFE:
            return 80.0;
        case Set::leftSurround:
            return 1400.0;
        case Set::rightSurround:
            return 1800.0;
        case Set::leftSurroundSide:
            return 2200.0;
        case Set::rightSurroundSide:
            return 2600.0;
        case Set::centreSurround:
            return 3000.0;
        case Set::leftCentre:
            return 3400.0;
        case Set::rightCentre:
            return 3800.0;
        default:
            return 0.0;
    }
}

/** The stereo downmix of ITU-R BS.775: fronts at full level, the centre and the surrounds at -3 dB, a back
    centre at -6 dB into both sides, no LFE; left and right gains of one speaker. */
std::pair<double, double> getStandardGains (Speaker speaker)
{
    const auto minus3 = std::sqrt (0.5);

    switch (speaker)
    {
        case Set::left:
        case Set::leftCentre:
            return { 1.0, 0.0 };
        case Set::right:
        case Set::rightCentre:
            return { 0.0, 1.0 };
        case Set::centre:
            return { minus3, minus3 };
        case Set::leftSurround:
        case Set::leftSurroundSide:
            return { minus3, 0.0 };
        case Set::rightSurround:
        case Set::rightSurroundSide:
            return { 0.0, minus3 };
        case Set::centreSurround:
            return { 0.5, 0.5 };
        default:
            // The LFE ends up here, so its 80 Hz tone is expected to be absent from the output,
            // within the tolerance.
            return { 0.0, 0.0 };
    }
}

/** The amplitude of a tone in numSamples samples that hold a whole number of its periods. */
double measureTone (const juce::AudioBuffer<float>& audio, int channel, int start, int numSamples, double frequency)
{
    // Correlating with both a sine and a cosine makes the result independent of phase, so a delay
    // in the conversion does not matter. The other tones cancel out, because each also fits a
    // whole number of periods into the window.
    double inPhase = 0.0, quadrature = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * (start + i) / pedalRate;
        inPhase += audio.getSample (channel, start + i) * std::sin (phase);
        quadrature += audio.getSample (channel, start + i) * std::cos (phase);
    }

    // A sine of amplitude A sums to A x numSamples / 2, which the factor 2 undoes: 0.25 over 4800
    // samples gives 600, and 2 x 600 / 4800 is 0.25 again.
    return 2.0 * std::sqrt (inPhase * inPhase + quadrature * quadrature) / numSamples;
}

enum class Writer
{
    pcmWav,
    extensibleWav,
    extensible12BitWav,
    flac,
    aiff,
    fixture
};

struct Case
{
    const char* name;
    Writer writer;
    juce::String fileName;

    /** The speakers in the file's own order, as its reader must describe them. A fixture's tones are those
        of its speakers, whatever their order. */
    std::vector<Speaker> speakers;

    juce::uint32 channelMask = 0;
    // The allowed error in amplitude. The lossy formats (Vorbis, Opus and AAC) raise it to 0.01,
    // while ALAC keeps the default.
    double tolerance = 0.002;
};

juce::uint32 getMask (const std::vector<Speaker>& speakers)
{
    juce::uint32 mask = 0;

    // JUCE numbers these speakers from 1 in the order of the WAV mask bits, so speaker n sets bit
    // n - 1: 5.1 gives 0x3F, and with side surrounds 0x60F. A mask holds no order, so a case that
    // uses one must list its speakers by ascending bit.
    for (const auto speaker : speakers)
        mask |= 1u << ((int) speaker - 1);

    return mask;
}

/** Writes the case's file, each channel with the tone of its speaker. */
bool writeInput (const Case& testCase, const juce::File& file)
{
    if (testCase.writer == Writer::fixture)
        return juce::File (WAVELIFT_UNIT_TEST_DATA_DIR).getChildFile (testCase.fileName).copyFileTo (file);

    // 9600 samples are 0.2 seconds at 48 kHz, which leaves 2400 samples on either side of the 4800
    // that are measured later.
    juce::AudioBuffer<float> tones ((int) testCase.speakers.size(), 9600);

    for (int channel = 0; channel < tones.getNumChannels(); ++channel)
    {
        const auto frequency = getToneFrequency (testCase.speakers[(size_t) channel]);

        for (int i = 0; i < tones.getNumSamples(); ++i)
            tones.setSample (channel, i, (float) (toneLevel * std::sin (juce::MathConstants<double>::twoPi * frequency * i / pedalRate)));
    }

    switch (testCase.writer)
    {
        case Writer::pcmWav:
            return writePcmWav (file, {}, tones);
        case Writer::extensibleWav:
            return writePcmWav (file, { pedalRate, 24, 24, true, getMask (testCase.speakers), false }, tones);
        case Writer::extensible12BitWav:
            return writePcmWav (file, { pedalRate, 16, 12, true, getMask (testCase.speakers), false }, tones);
        case Writer::flac:
        {
            juce::FlacAudioFormat flac;
            return writeSamples (file, flac, pedalRate, 24, tones);
        }
        case Writer::aiff:
        {
            juce::AiffAudioFormat aiff;
            return writeSamples (file, aiff, pedalRate, 24, tones);
        }
        case Writer::fixture:
            // Fixtures have already returned above; the label is here so that the switch names
            // every Writer.
            break;
    }

    return false;
}

const std::vector<Speaker> fivePointOne { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround };

std::vector<Case> getCases()
{
    // The same 5.1 speakers appear in two orders: FLAC and WAV put the right channel second and
    // the LFE fourth, while Ogg Vorbis puts the centre second and the LFE last.
    std::vector<Case> cases {
        { "WAV, 5.1 by its mask", Writer::extensibleWav, "in.wav", fivePointOne },
        { "WAV, 5.1 with side surrounds by its mask", Writer::extensibleWav, "in.wav", { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide } },
        { "WAV, 7.1 by its mask", Writer::extensibleWav, "in.wav", { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround, Set::leftSurroundSide, Set::rightSurroundSide } },
        { "WAV, L R C without a mask", Writer::pcmWav, "in.wav", { Set::left, Set::right, Set::centre } },
        { "WAV, 5.1 without a mask", Writer::pcmWav, "in.wav", fivePointOne },
        { "WAV, 12-bit 5.1 with side surrounds by its mask", Writer::extensible12BitWav, "in.wav", { Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide } },
        { "FLAC, 5.1", Writer::flac, "in.flac", fivePointOne },
        { "FLAC, 6.1", Writer::flac, "in.flac", { Set::left, Set::right, Set::centre, Set::LFE, Set::centreSurround, Set::leftSurroundSide, Set::rightSurroundSide } },
        { "FLAC in Ogg, 6.1", Writer::fixture, "tones-48k-6.1-flac.oga", { Set::left, Set::right, Set::centre, Set::LFE, Set::centreSurround, Set::leftSurroundSide, Set::rightSurroundSide } },
        { "AIFF, L R C", Writer::aiff, "in.aiff", { Set::left, Set::right, Set::centre } },
        { "AIFF, six channels", Writer::aiff, "in.aiff", { Set::left, Set::leftCentre, Set::centre, Set::right, Set::rightCentre, Set::centreSurround } },
        { "Ogg Vorbis, L C R", Writer::fixture, "tones-48k-3.0.oga", { Set::left, Set::centre, Set::right }, 0, 0.01 },
        { "Ogg Vorbis, 5.1", Writer::fixture, "tones-48k-5.1.oga", { Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::LFE }, 0, 0.01 },
        { "Ogg Vorbis, 5.1, many pages", Writer::fixture, "tones-48k-5.1-pages.oga", { Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::LFE }, 0, 0.01 },
    };

#if WAVELIFT_HAS_OPUS
    cases.push_back ({ "Opus, 5.1", Writer::fixture, "tones-48k-5.1.opus", { Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::LFE }, 0, 0.01 });
    cases.push_back ({ "Opus, 5.1, many pages", Writer::fixture, "tones-48k-5.1-pages.opus", { Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::LFE }, 0, 0.01 });
#endif

#if WAVELIFT_HAS_FFMPEG
    cases.push_back ({ "AAC, 5.1", Writer::fixture, "tones-48k-5.1-aac.m4a", fivePointOne, 0, 0.01 });
    cases.push_back ({ "ALAC, 5.1", Writer::fixture, "tones-48k-5.1-alac.m4a", fivePointOne });
#endif

    return cases;
}
} // namespace

//==============================================================================
TEST (ConverterChannels, EveryReaderDescribesItsChannelsInTheFilesOwnOrder)
{
    for (const auto& testCase : getCases())
    {
        SCOPED_TRACE (testCase.name);
        // A new folder for each case, since many of them use the same file name.
        ScratchFolder scratch;
        const auto input = scratch.getFile (testCase.fileName);
        ASSERT_TRUE (writeInput (testCase, input));

        AudioFileConverter converter;
        std::unique_ptr<juce::AudioFormatReader> reader (converter.getFormatManager().createReaderFor (input));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (ChannelLayout::of (*reader).getDescription(), ChannelLayout (testCase.speakers).getDescription()) << reader->getFormatName();
    }
}

TEST (ConverterChannels, SurroundIsMixedByItsSpeakersIntoStereoAndMonoWithoutClipping)
{
    for (const auto& testCase : getCases())
    {
        for (const int pedalChannels : { 2, 1 })
        {
            SCOPED_TRACE (juce::String (testCase.name) + " into " + juce::String (pedalChannels) + " channel(s)");
            ScratchFolder scratch;
            const auto input = scratch.getFile (testCase.fileName);
            const auto output = scratch.getFile ("out.wav");
            ASSERT_TRUE (writeInput (testCase, input));

            AudioFileConverter converter;
            // The output has the rate that the tones were made for, which measureTone also assumes
            // when it turns a sample index into a phase.
            const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), (float) pedalRate, 24, pedalChannels);
            ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

            const auto contents = readWav (output);
            ASSERT_EQ (contents.numChannels, pedalChannels);

            // Scaled so that the louder side's gains add up to 1: full-scale channels in phase cannot clip.
            double leftSum = 0.0, rightSum = 0.0;

            for (const auto speaker : testCase.speakers)
            {
                leftSum += getStandardGains (speaker).first;
                rightSum += getStandardGains (speaker).second;
            }

            // For 5.1 each side adds up to 1 + 0.7071 + 0.7071 = 2.4142, so the scale is 0.4142
            // and the left tone is expected at 0.25 x 0.4142 = 0.1036. Both sides share one scale,
            // which keeps their balance. Every case has a left speaker, so the divisor is at least
            // 1.
            const auto scale = 1.0 / juce::jmax (leftSum, rightSum);

            for (const auto speaker : testCase.speakers)
            {
                const auto [left, right] = getStandardGains (speaker);
                // Mono is the average of the two scaled stereo sides. In 5.1 the left tone
                // therefore halves to 0.0518, while the centre, equal on both sides, stays at
                // 0.0732.
                const std::vector<double> expected = pedalChannels == 2 ? std::vector<double> { left * scale, right * scale }
                                                                        : std::vector<double> { (left + right) * 0.5 * scale };

                // The window starts 50 ms in, away from the edges of the file, and its 4800
                // samples hold a whole number of periods of every tone, as measureTone requires.
                for (int channel = 0; channel < pedalChannels; ++channel)
                    EXPECT_NEAR (measureTone (contents.audio, channel, 2400, 4800, getToneFrequency (speaker)), toneLevel * expected[(size_t) channel], testCase.tolerance)
                        << ChannelLayout ({ speaker }).getDescription() << " in pedal channel " << channel;
            }
        }
    }
}
