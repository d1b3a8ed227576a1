#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/** What a test needs to judge a resampled tone: how far below the tone the strongest other component lies. */
namespace ToneAnalysis
{
/** The level, in dB relative to the tone, of the strongest component between 20 Hz and bandTop other
    than the tone itself, measured on numSamples (a power of two) samples through a Kaiser window whose
    side lobes lie far below anything measured here. */
double findWorstSpurDbc (const float* samples, int numSamples, double sampleRate, double toneFrequency, double bandTop = 20000.0);
} // namespace ToneAnalysis
