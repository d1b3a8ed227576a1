#include "TpdfDither.h"

#include <cmath>

TpdfDither::TpdfDither (int bitsPerSample, bool ditherWhenNarrow, juce::uint64 seed) noexcept
    : bits (juce::jlimit (8, 32, bitsPerSample))
    , dithering (ditherWhenNarrow && bits <= 16)
    , scale (std::ldexp (1.0, bits - 1))
    , lowest (-scale)
    , highest (scale - 1.0)
    , state (seed != 0 ? seed : defaultSeed)
{
}

juce::uint64 TpdfDither::nextRandom() noexcept
{
    // xorshift64*: fast, and more than random enough for noise a hundred decibels down.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545f4914f6cdd1dull;
}

void TpdfDither::quantise (const float* source, int* destination, int numSamples) noexcept
{
    // The generator is a serial chain, so its values are drawn first for a run of samples; the rounding
    // then runs as one loop without calls or branches, which the compiler turns into vector code. The
    // arithmetic and its order are those of one sample at a time, so the bytes do not change.
    constexpr int runLength = 256;
    constexpr double unitPerWord = 1.0 / 4294967296.0;
    const auto shift = (juce::uint32) (32 - bits);
    double noise[runLength];

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = juce::jmin (runLength, numSamples - start);
        const auto* in = source + start;
        auto* out = destination + start;

        if (dithering)
        {
            for (int i = 0; i < count; ++i)
            {
                // Two independent uniform values of one step each make one triangular value of +-1 step.
                const auto random = nextRandom();
                noise[i] = (double) (juce::uint32) (random >> 32) * unitPerWord + (double) (juce::uint32) random * unitPerWord - 1.0;
            }
        }

        for (int i = 0; i < count; ++i)
        {
            auto value = (double) in[i] * scale;

            if (dithering)
                value += noise[i];

            // Limiting before rounding down gives what limiting after it gives, as both limits are whole
            // steps; the limited value then fits the 32-bit conversion. A NaN that a damaged float file
            // carried through the filter becomes silence, not undefined behaviour in the conversion.
            auto halfUp = value + 0.5;
            halfUp = halfUp != halfUp ? 0.0 : halfUp;
            halfUp = halfUp < lowest ? lowest : halfUp;
            halfUp = halfUp > highest ? highest : halfUp;
            const auto truncated = (int) halfUp;
            const auto rounded = truncated - ((double) truncated > halfUp ? 1 : 0);
            out[i] = (int) ((juce::uint32) rounded << shift);
        }
    }
}
