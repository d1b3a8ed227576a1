#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/** What a test needs to judge a resampled tone: how far below the tone the strongest other component lies. */
namespace ToneAnalysis
{
/** The level, in dB relative to the tone, of the strongest component between 20 Hz and bandTop other
    than the tone itself, measured on numSamples (a power of two) samples through a Kaiser window whose
    side lobes lie far below anything measured here. */
double findWorstSpurDbc (const float* samples, int numSamples, double sampleRate, double toneFrequency, double bandTop = 20000.0);

/** The burst that data/make-mp3-fixture.sh and data/make-format-fixtures.sh encode: numSamples of mono,
    silent but for 4096 samples of noise from sample 2048 on, made by the same generator. */
std::vector<float> makeNoiseBurst (int numSamples);

/** The lag of the decoded audio against the source, within +-maxLag samples, at which the two correlate
    best: 0 when the decoder put every sample where the source had it. */
int findBestLag (const std::vector<float>& source, const float* decoded, int numDecoded, int maxLag);
} // namespace ToneAnalysis
