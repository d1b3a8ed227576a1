/*
 * Measures test audio with a small FFT and window of its own and keeps no state between calls. For
 * a tone, the samples are windowed and transformed, and the strongest bin outside the tone is set
 * against the strongest bin within it. For timing, a repeatable noise burst serves as the source,
 * and the decoded audio is slid along it until the two match best.
 */
#include "ToneAnalysis.h"

#include <cmath>
#include <complex>
#include <vector>

namespace
{
/** The zeroth-order modified Bessel function, by its power series. */
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 200 && term > sum * 1.0e-17; ++k)
    {
        // Term k is (x/2)^2k / (k!)^2, so each follows from the one before. For x = 20 the terms
        // grow until k = 10 and shrink after that; the loop ends once a term is too small to
        // change the sum.
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

/** An in-place radix-2 FFT; the size must be a power of two. */
void transform (std::vector<std::complex<double>>& data)
{
    const auto size = data.size();

    // Puts the samples in bit-reversed order. j counts along with i but carries from the top bit
    // downwards: for size 8, i = 1, 2, 3 gives j = 4, 2, 6.
    for (size_t i = 1, j = 0; i < size; ++i)
    {
        auto bit = size >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        // Each pair is met twice, and without this test the second swap would undo the first.
        if (i < j)
            std::swap (data[i], data[j]);
    }

    // Each pass joins neighbouring transforms of half the length, starting from single samples.
    for (size_t length = 2; length <= size; length <<= 1)
    {
        const auto angle = -2.0 * juce::MathConstants<double>::pi / (double) length;
        const std::complex<double> step (std::cos (angle), std::sin (angle));

        for (size_t start = 0; start < size; start += length)
        {
            std::complex<double> twiddle (1.0, 0.0);

            for (size_t k = 0; k < length / 2; ++k)
            {
                // Both values are taken before either place is overwritten, since the result goes
                // into the same two places.
                const auto even = data[start + k];
                const auto odd = data[start + k + length / 2] * twiddle;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
}
} // namespace

double ToneAnalysis::findWorstSpurDbc (const float* samples, int numSamples, double sampleRate, double toneFrequency, double bandTop)
{
    jassert (juce::isPowerOfTwo (numSamples));

    // A Kaiser window with beta 20 keeps its side lobes near -190 dB; its main lobe spans about 13 bins,
    // so everything within 16 bins of the tone counts as the tone.
    constexpr double beta = 20.0;
    constexpr int toneHalfWidthInBins = 16;

    std::vector<std::complex<double>> bins ((size_t) numSamples);
    const auto norm = besselI0 (beta);

    for (int i = 0; i < numSamples; ++i)
    {
        // Maps the samples onto -1 to 1. The jmax below keeps a rounding error at the ends from
        // putting a negative number under the root.
        const auto position = 2.0 * i / (numSamples - 1) - 1.0;
        const auto window = besselI0 (beta * std::sqrt (juce::jmax (0.0, 1.0 - position * position))) / norm;
        bins[(size_t) i] = (double) samples[i] * window;
    }

    transform (bins);

    const auto binWidth = sampleRate / numSamples;
    // At 48000 Hz and 65536 samples a bin is about 0.73 Hz wide, so a 1000 Hz tone falls at 1365.3
    // and is looked for around bin 1365.
    const auto toneBin = (int) std::lround (toneFrequency / binWidth);
    double tone = 0.0, worstSpur = 0.0;

    // Bin 0 is the constant offset, and for real input the upper half only mirrors the lower.
    for (int bin = 1; bin < numSamples / 2; ++bin)
    {
        const auto magnitude = std::abs (bins[(size_t) bin]);

        if (std::abs (bin - toneBin) <= toneHalfWidthInBins)
            tone = juce::jmax (tone, magnitude);
        else if (bin * binWidth >= 20.0 && bin * binWidth <= bandTop)
            worstSpur = juce::jmax (worstSpur, magnitude);
    }

    // The floor keeps the logarithm finite when nothing was found beside the tone. A spur of a
    // thousandth of the tone gives -60 dB.
    return 20.0 * std::log10 (juce::jmax (worstSpur, 1.0e-300) / tone);
}

std::vector<float> ToneAnalysis::makeNoiseBurst (int numSamples)
{
    std::vector<float> burst ((size_t) numSamples, 0.0f);
    juce::int64 state = 1;

    // A shorter buffer gets only the part of the burst that fits, and one of 2048 samples or fewer
    // stays silent.
    for (int n = 2048; n < juce::jmin (numSamples, 2048 + 4096); ++n)
    {
        // The state stays below 2^31 and the factor is below 2^31, so the 64-bit product cannot
        // overflow.
        state = (1103515245 * state + 12345) % 2147483648;
        // Sixteen bits from the upper part of the state, moved to -32768 to 32767. The first
        // state, 1103527590, gives 33676 - 32768 = 908 and so a sample of 454 / 32768. For the
        // rounding below, -3 becomes -2, where C++ division would give -1.
        const auto value = (int) ((state >> 15) & 0xffff) - 32768;

        // Python's floor division, which rounds towards minus infinity.
        burst[(size_t) n] = (float) (value >= 0 ? value / 2 : -((-value + 1) / 2)) / 32768.0f;
    }

    return burst;
}

int ToneAnalysis::findBestLag (const std::vector<float>& source, const float* decoded, int numDecoded, int maxLag)
{
    int bestLag = 0;
    double best = -1.0;

    // A positive lag means that the decoded audio comes late. Samples shifted outside the decoded
    // range add nothing to the sum.
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = 0; i < (int) source.size(); ++i)
            if (i + lag >= 0 && i + lag < numDecoded)
                sum += (double) source[(size_t) i] * decoded[i + lag];

        // Strictly greater, so among equal sums the smallest lag wins; with silence on either side
        // that is -maxLag, since best starts below zero.
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    return bestLag;
}
