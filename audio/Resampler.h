#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    Changes the sample rate of a stream of blocks, for a few channels at once.

    It runs libsoxr at a quality whose images and aliases stay more than 120 dB below the signal in the
    audible band. The output is not delayed: its first sample is the first input instant, so a phrase
    keeps its place against the beat. Blocks go in as they are decoded and come out as soon as the
    filter has what it needs, so memory stays bounded whatever the input's length.

    With equal rates it passes the samples through untouched, so that a file already at the pedal's
    rate keeps its exact samples.
*/
class Resampler final
{
public:
    Resampler (double inputRate, double outputRate, int numChannels);
    ~Resampler();

    /** False when the resampler could not be made; getError() says why. */
    bool isReady() const noexcept { return ready; }
    const juce::String& getError() const noexcept { return error; }

    /** Takes numInputSamples samples of each channel and returns how many output samples are now at
        the start of getOutput(); they stay there until the next call. */
    int process (const float* const* input, int numInputSamples);

    /** Ends the input and returns the next output samples that the filter still holds, 0 once they
        are all out. */
    int drain();

    /** The output of the last call, one channel per input channel. */
    const juce::AudioBuffer<float>& getOutput() const noexcept { return output; }

private:
    int run (const float* const* input, int numInputSamples);
    void reserveOutput (int numSamples);

    struct Soxr;
    std::unique_ptr<Soxr> soxr;
    const int numChannels;
    const bool passThrough;
    bool ready = false;
    juce::String error;
    juce::AudioBuffer<float> output;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Resampler)
};
