#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Rounds samples to the word length of the file being written, with triangular dither at 16 bits and
    below.

    Plain rounding to 16 bits leaves the rounding error correlated with the signal: a pure tone comes out
    with harmonics near -97 dBc. A triangular dither of one step either way turns that error into a
    steady, signal-independent hiss. The noise comes from a generator with a fixed seed, so that the same
    input always gives the same bytes. Wider words are rounded without dither, where the error lies below
    anything a converter can play.
*/
class TpdfDither final
{
public:
    /** The seed a converter starts from, so that every conversion of a file is the same. */
    static constexpr juce::uint64 defaultSeed = 0x9e3779b97f4a7c15ull;

    /** bitsPerSample is the integer word length written, 8 to 32; ditherWhenNarrow says whether samples
        that are rounded to 16 bits or fewer get the dither (a caller whose samples are already whole
        steps of that word length passes false and keeps them exact). */
    TpdfDither (int bitsPerSample, bool ditherWhenNarrow, juce::uint64 seed = defaultSeed) noexcept;

    /** Whether this instance adds dither. */
    bool isDithering() const noexcept { return dithering; }

    /** Rounds samples of full scale -1 to 1 to the word length, with the dither if any, clipping at full
        scale. The results are left-aligned in 32 bits, the form JUCE's PCM writers take. */
    void quantise (const float* source, int* destination, int numSamples) noexcept;

private:
    // xorshift64*: fast, and more than random enough for noise a hundred decibels down. Defined here so
    // that the loops of every build's quantise can keep it inline.
    juce::uint64 nextRandom() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545f4914f6cdd1dull;
    }

    /** Rounds one sample, drawing its dither if any: the formula every build's quantise gives. */
    int quantiseSample (float sample) noexcept;

    const int bits;
    const bool dithering;
    const double scale;
    const double lowest, highest;
    juce::uint64 state;
};
