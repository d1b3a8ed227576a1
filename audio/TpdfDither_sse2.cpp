#include "TpdfDither.h"

#include <emmintrin.h>

// Four samples at a time in SSE2, which every x86-64 processor has (the compiler does not vectorise the
// plain loop for it). Each lane does the IEEE double arithmetic of quantiseSample in the same order, so
// the words are those of one sample at a time; the generator's chain overlaps the rounding in one pass.
namespace
{
/** The low 32 bits of each 64-bit lane as an exact double: with the exponent of 2^52 above them, the
    bits read 2^52 plus that integer. */
__m128d lowWordsToDouble (__m128i lanes) noexcept
{
    const auto exponentOf2Pow52 = _mm_set1_epi64x (0x4330000000000000ll);
    const auto lowWords = _mm_and_si128 (lanes, _mm_set1_epi64x (0xffffffffll));
    return _mm_sub_pd (_mm_castsi128_pd (_mm_or_si128 (lowWords, exponentOf2Pow52)), _mm_set1_pd (4503599627370496.0));
}
} // namespace

void TpdfDither::quantise (const float* source, int* destination, int numSamples) noexcept
{
    const auto scales = _mm_set1_pd (scale);
    const auto halves = _mm_set1_pd (0.5);
    const auto lowests = _mm_set1_pd (lowest);
    const auto highests = _mm_set1_pd (highest);
    const auto unitsPerWord = _mm_set1_pd (1.0 / 4294967296.0);
    const auto ones = _mm_set1_pd (1.0);
    const auto shift = _mm_cvtsi32_si128 (32 - bits);

    // The triangular noise of two samples, the first drawn in the low lane.
    const auto nextNoisePair = [&]
    {
        const auto first = nextRandom();
        const auto second = nextRandom();
        const auto randoms = _mm_set_epi64x ((long long) second, (long long) first);
        const auto highWords = lowWordsToDouble (_mm_srli_epi64 (randoms, 32));
        const auto lowWords = lowWordsToDouble (randoms);
        return _mm_sub_pd (_mm_add_pd (_mm_mul_pd (highWords, unitsPerWord), _mm_mul_pd (lowWords, unitsPerWord)), ones);
    };

    // Two scaled samples rounded to words, left-aligned, in the low 64 bits.
    const auto roundPair = [&] (__m128d values)
    {
        auto halfUp = _mm_add_pd (values, halves);
        halfUp = _mm_and_pd (halfUp, _mm_cmpord_pd (halfUp, halfUp));
        halfUp = _mm_min_pd (_mm_max_pd (halfUp, lowests), highests);
        const auto truncated = _mm_cvttpd_epi32 (halfUp);
        const auto above = _mm_castpd_si128 (_mm_cmpgt_pd (_mm_cvtepi32_pd (truncated), halfUp));
        const auto rounded = _mm_add_epi32 (truncated, _mm_shuffle_epi32 (above, _MM_SHUFFLE (3, 2, 2, 0)));
        return _mm_sll_epi32 (rounded, shift);
    };

    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto floats = _mm_loadu_ps (source + i);
        auto first = _mm_mul_pd (_mm_cvtps_pd (floats), scales);
        auto second = _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (floats, floats)), scales);

        if (dithering)
        {
            first = _mm_add_pd (first, nextNoisePair());
            second = _mm_add_pd (second, nextNoisePair());
        }

        _mm_storeu_si128 (reinterpret_cast<__m128i*> (destination + i), _mm_unpacklo_epi64 (roundPair (first), roundPair (second)));
    }

    for (; i < numSamples; ++i)
        destination[i] = quantiseSample (source[i]);
}
