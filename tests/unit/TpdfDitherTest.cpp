/*
 * Compares TpdfDither word for word with a plain quantiser that handles one sample at a time.
 * makeSamples supplies awkward input, quantiseInCalls feeds it in blocks of chosen sizes, and
 * expectWordsMatchReference replays it through a new reference. Both sides carry generator state
 * from sample to sample, so each comparison must start with a fresh TpdfDither and run from the
 * first sample in order.
 */
#include "audio/TpdfDither.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace
{
/** The rounding one sample at a time in its plainest form: the same generator and dither, then round half
    up, silence for NaN and clipping at full scale. */
struct ReferenceQuantiser
{
    ReferenceQuantiser (int bitsPerSample, bool dither)
        : bits (bitsPerSample)
        , dithering (dither && bitsPerSample <= 16)
    {
    }

    // Returns the word left-justified in 32 bits and moves the generator on by one step if
    // dithering. The step comes before any look at the value, so a NaN uses up its random number
    // too and later samples stay in line.
    int quantise (float sample)
    {
        const auto scale = std::ldexp (1.0, bits - 1);
        auto value = (double) sample * scale;

        if (dithering)
        {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const auto random = state * 0x2545f4914f6cdd1dull;
            // Each 32-bit half gives a number from 0 up to but not including 1. Their sum less 1
            // is triangular noise from -1 to just under 1 step, centred on 0.
            value += (double) (random >> 32) / 4294967296.0 + (double) (random & 0xffffffffu) / 4294967296.0 - 1.0;
        }

        auto rounded = std::floor (value + 0.5);
        // NaN has to be replaced first, as it would pass through jlimit and has no integer value.
        // At 16 bits, 1.0 scales to 32768 and is clipped to 32767, while -1.0 fits as -32768.
        rounded = std::isnan (rounded) ? 0.0 : juce::jlimit (-scale, scale - 1.0, rounded);
        // Goes through a signed 64-bit integer, since a negative double has no defined conversion
        // to unsigned, and shifts as unsigned. At 8 bits, 0.5 becomes 64 and then 0x40000000.
        return (int) ((juce::uint32) (juce::int64) rounded << (32 - bits));
    }

    int bits;
    bool dithering;
    juce::uint64 state = TpdfDither::defaultSeed;
};

/** Samples that meet every branch of the rounding: values that are no number or out of range, zeros and
    denormals, exact half steps of this word length and their neighbours, full scale, then random values
    and random bit patterns. */
std::vector<float> makeSamples (int bits)
{
    const auto infinity = std::numeric_limits<float>::infinity();
    std::vector<float> samples { std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 infinity,
                                 -infinity,
                                 1.0e30f,
                                 -1.0e30f,
                                 2.0f,
                                 -2.0f,
                                 1.0f,
                                 -1.0f,
                                 0.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min(),
                                 1.0e-40f,
                                 -1.0e-40f };

    const auto scale = std::ldexp (1.0, bits - 1);

    for (const double step : { 0.0, 1.0, 2.0, 3.0, 1000.0, 65535.0, -1.0, -2.0, -3.0, -1001.0, -65536.0, scale - 2.0, scale - 1.0, -scale, -scale + 1.0 })
    {
        // At 16 bits, step 1 gives 1.5 / 32768, which rounds to 2 undithered; the float just below
        // gives 1, and the negated value gives -1. Steps too large for a short word, such as 1000
        // at 8 bits, test clipping.
        const auto halfStep = (float) ((step + 0.5) / scale);

        for (const auto sample : { halfStep, std::nextafter (halfStep, infinity), std::nextafter (halfStep, -infinity) })
        {
            samples.push_back (sample);
            samples.push_back (-sample);
        }
    }

    // Seeded with the word length, so each call for the same length returns the same samples.
    juce::Random random (bits);

    for (int i = 0; i < 600; ++i)
        samples.push_back (random.nextFloat() * 2.4f - 1.2f);

    for (int i = 0; i < 400; ++i)
    {
        const auto pattern = (juce::uint32) random.nextInt();
        float sample;
        std::memcpy (&sample, &pattern, sizeof (sample));
        samples.push_back (sample);
    }

    return samples;
}

// Marks words that were not written. Words of up to 24 bits end in at least 8 zero bits, so none
// of them can equal it.
constexpr int untouched = 0x5a5a5a5a;

std::vector<int> quantiseInCalls (TpdfDither& dither, const std::vector<float>& samples, const std::vector<int>& callSizes)
{
    std::vector<int> words (samples.size(), untouched);
    size_t start = 0;

    for (const auto size : callSizes)
    {
        // Clamped to what is left, so a last size as large as the whole input means "the rest".
        const auto count = juce::jmin ((size_t) size, samples.size() - start);
        dither.quantise (samples.data() + start, words.data() + start, (int) count);
        start += count;
    }

    return words;
}

void expectWordsMatchReference (const std::vector<float>& samples, const std::vector<int>& words, size_t count, int bits, bool dither, const std::string& what)
{
    ReferenceQuantiser reference (bits, dither);

    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ (words[i], reference.quantise (samples[i]))
            << what << ": " << bits << " bits, dither " << dither << ", sample " << i << " of " << count << " = " << samples[i];

    for (size_t i = count; i < words.size(); ++i)
        ASSERT_EQ (words[i], untouched) << what << ": word " << i << " written past the end";
}
} // namespace

TEST (TpdfDitherTest, EveryWordLengthGivesTheWordsOfOneSampleAtATime)
{
    for (const auto bits : { 8, 12, 16, 20, 24, 32 })
    {
        for (const auto dither : { true, false })
        {
            ASSERT_EQ (TpdfDither (bits, dither).isDithering(), dither && bits <= 16);

            // Each special value also falls in every lane of a group of four.
            for (int offset = 0; offset < 4; ++offset)
            {
                auto samples = makeSamples (bits);
                samples.insert (samples.begin(), (size_t) offset, 0.25f);

                for (const auto length : { 0, 1, 3, 255, 256, 257, 1000, (int) samples.size() })
                {
                    // New for each length, because a used one would go on from a later generator
                    // state than the reference.
                    TpdfDither quantiser (bits, dither);
                    const auto words = quantiseInCalls (quantiser, samples, { length });
                    expectWordsMatchReference (samples, words, (size_t) length, bits, dither, "one call of " + std::to_string (length));
                }
            }
        }
    }
}

TEST (TpdfDitherTest, AStreamSplitIntoCallsGivesTheWordsOfOneCall)
{
    for (const auto bits : { 8, 16, 24 })
    {
        for (const auto dither : { true, false })
        {
            const auto samples = makeSamples (bits);

            TpdfDither whole (bits, dither);
            const auto wholeWords = quantiseInCalls (whole, samples, { (int) samples.size() });

            TpdfDither split (bits, dither);
            // The sizes before the last add up to 787, so the last call takes the remaining 319 of
            // 1106 samples. Most calls start off a multiple of four, and one is empty and must not
            // move the generator.
            const auto splitWords = quantiseInCalls (split, samples, { 1, 3, 0, 255, 2, 257, 7, 256, 5, 1, (int) samples.size() });

            ASSERT_EQ (splitWords, wholeWords) << bits << " bits, dither " << dither;
            // Equal results could still share one mistake, so the words are also held against the
            // reference.
            expectWordsMatchReference (samples, splitWords, samples.size(), bits, dither, "split calls");
        }
    }
}
