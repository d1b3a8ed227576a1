#include "Resampler.h"

#include <soxr.h>

struct Resampler::Soxr
{
    ~Soxr()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }

    soxr_t handle = nullptr;
};

namespace
{
/** The 20-bit recipe keeps every image and alias of a full-scale tone below -135 dBc in band, well past
    what a 16-bit file can hold, and runs in single precision. */
constexpr unsigned long qualityRecipe = SOXR_HQ;
} // namespace

//==============================================================================
Resampler::Resampler (double inputRate, double outputRate, int channels)
    : soxr (std::make_unique<Soxr>())
    , numChannels (channels)
    , passThrough (inputRate == outputRate)
{
    if (numChannels < 1 || ! (inputRate > 0.0) || ! (outputRate > 0.0))
    {
        error = "Cannot resample " + juce::String (numChannels) + " channels from " + juce::String (inputRate) + " Hz to " + juce::String (outputRate) + " Hz";
        return;
    }

    inputPointers.resize ((size_t) numChannels);
    outputPointers.resize ((size_t) numChannels);

    if (passThrough)
    {
        ready = true;
        return;
    }

    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto qualitySpec = soxr_quality_spec (qualityRecipe, 0);

    // One thread: a conversion must come out the same every time, and the pedal's import is the only work.
    const auto runtimeSpec = soxr_runtime_spec (1);
    soxr_error_t soxrError = nullptr;

    soxr->handle = soxr_create (inputRate, outputRate, (unsigned) numChannels, &soxrError, &ioSpec, &qualitySpec, &runtimeSpec);

    if (soxr->handle == nullptr || soxrError != nullptr)
    {
        error = "The resampler could not be made: " + juce::String (soxrError != nullptr ? soxrError : "unknown error");
        return;
    }

    ready = true;
}

Resampler::~Resampler() = default;

int Resampler::process (const float* const* input, int numInputSamples)
{
    if (! ready || numInputSamples <= 0)
        return 0;

    if (passThrough)
    {
        reserveOutput (numInputSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom (channel, 0, input[channel], numInputSamples);

        return numInputSamples;
    }

    return run (input, numInputSamples);
}

int Resampler::drain()
{
    if (! ready || passThrough)
        return 0;

    return run (nullptr, 0);
}

int Resampler::run (const float* const* input, int numInputSamples)
{
    // The filter hands its output out in bursts: room for what the input is worth and one burst more, and
    // more room whenever soxr fills all it was given, until it has taken all the input.
    reserveOutput (juce::jmax (4096, numInputSamples * 4));

    size_t consumed = 0;
    int produced = 0;

    for (;;)
    {
        const auto room = output.getNumSamples() - produced;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            inputPointers[(size_t) channel] = input != nullptr ? input[channel] + consumed : nullptr;
            outputPointers[(size_t) channel] = output.getWritePointer (channel, produced);
        }

        size_t inputDone = 0, outputDone = 0;
        const auto soxrError = soxr_process (soxr->handle,
                                             input != nullptr ? inputPointers.data() : nullptr,
                                             (size_t) numInputSamples - consumed,
                                             input != nullptr ? &inputDone : nullptr,
                                             outputPointers.data(),
                                             (size_t) room,
                                             &outputDone);

        if (soxrError != nullptr)
        {
            error = soxrError;
            ready = false;
            return 0;
        }

        consumed += inputDone;
        produced += (int) outputDone;

        if ((int) outputDone < room && consumed == (size_t) numInputSamples)
            return produced;

        if ((int) outputDone == room)
            reserveOutput (output.getNumSamples() * 2);
    }
}

void Resampler::reserveOutput (int numSamples)
{
    if (output.getNumSamples() < numSamples)
        output.setSize (numChannels, numSamples, true, false, true);
}
