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

int TpdfDither::quantiseSample (float sample) noexcept
{
    constexpr double unitPerWord = 1.0 / 4294967296.0;
    auto value = (double) sample * scale;

    if (dithering)
    {
        // Two independent uniform values of one step each make one triangular value of +-1 step.
        const auto random = nextRandom();
        value += (double) (juce::uint32) (random >> 32) * unitPerWord + (double) (juce::uint32) random * unitPerWord - 1.0;
    }

    // Limiting before rounding down gives what limiting after it gives, as both limits are whole steps;
    // the limited value then fits the 32-bit conversion. A NaN that a damaged float file carried through
    // the filter becomes silence, not undefined behaviour in the conversion.
    auto halfUp = value + 0.5;
    halfUp = halfUp != halfUp ? 0.0 : halfUp;
    halfUp = halfUp < lowest ? lowest : halfUp;
    halfUp = halfUp > highest ? highest : halfUp;
    const auto truncated = (int) halfUp;
    const auto rounded = truncated - ((double) truncated > halfUp ? 1 : 0);
    return (int) ((juce::uint32) rounded << (juce::uint32) (32 - bits));
}
