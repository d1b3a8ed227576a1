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
    constexpr double unitPerWord = 1.0 / 4294967296.0;
    const int shift = 32 - bits;

    for (int i = 0; i < numSamples; ++i)
    {
        auto value = (double) source[i] * scale;

        if (dithering)
        {
            // Two independent uniform values of one step each make one triangular value of +-1 step.
            const auto random = nextRandom();
            value += (double) (juce::uint32) (random >> 32) * unitPerWord + (double) (juce::uint32) random * unitPerWord - 1.0;
        }

        // A NaN that a damaged float file carried through the filter becomes silence, not undefined
        // behaviour in the cast.
        const auto rounded = std::isnan (value) ? 0.0 : juce::jlimit (lowest, highest, std::floor (value + 0.5));
        destination[i] = (int) ((juce::int64) rounded * ((juce::int64) 1 << shift));
    }
}
