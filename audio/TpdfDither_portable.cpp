#include "TpdfDither.h"

// Processors without the vector code of TpdfDither_sse2.cpp round one sample at a time.
void TpdfDither::quantise (const float* source, int* destination, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] = quantiseSample (source[i]);
}
