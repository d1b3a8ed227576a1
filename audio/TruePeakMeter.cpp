#include "TruePeakMeter.h"

#include <cmath>
#include <soxr.h>
#include <utility>

struct TruePeakMeter::Soxr
{
    ~Soxr()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }

    soxr_t handle = nullptr;
};

TruePeakMeter::TruePeakMeter (double sampleRate, int channels)
    : soxr (std::make_unique<Soxr>())
    , numChannels (channels)
    , previous ((size_t) juce::jmax (0, channels), 0.0f)
    , beforePrevious ((size_t) juce::jmax (0, channels), 0.0f)
{
    if (numChannels < 1 || ! (sampleRate >= 1.0 && std::isfinite (sampleRate)))
    {
        error = "Cannot measure the true peak of " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz";
        return;
    }

    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);

    const auto qualitySpec = soxr_quality_spec (SOXR_HQ, 0);
    const auto runtimeSpec = soxr_runtime_spec (1);
    soxr_error_t soxrError = nullptr;

    soxr->handle = soxr_create (sampleRate, sampleRate * oversampling, (unsigned) numChannels, &soxrError, &ioSpec, &qualitySpec, &runtimeSpec);

    if (soxr->handle == nullptr || soxrError != nullptr)
    {
        if (soxr->handle != nullptr)
            soxr_delete (std::exchange (soxr->handle, nullptr));

        error = "The true-peak filter could not be made: " + juce::String (soxrError != nullptr ? soxrError : "unknown error");
    }
}

TruePeakMeter::~TruePeakMeter() = default;

bool TruePeakMeter::isReady() const noexcept
{
    return soxr->handle != nullptr;
}

juce::String TruePeakMeter::getError() const
{
    return error;
}

void TruePeakMeter::add (const float* const* channels, int numFrames)
{
    if (! isReady() || drained || numFrames <= 0)
        return;

    interleaved.resize ((size_t) numFrames * (size_t) numChannels);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int frame = 0; frame < numFrames; ++frame)
        {
            const auto sample = channels[channel][frame];
            interleaved[(size_t) frame * (size_t) numChannels + (size_t) channel] = sample;

            // A lone click's band-limited peak lies below its sample; the sample still reaches the converter.
            peak = juce::jmax (peak, (double) std::abs (sample));
        }
    }

    const auto room = (size_t) numFrames * oversampling + 4096;
    upsampled.resize (room * (size_t) numChannels);

    for (size_t consumed = 0; consumed < (size_t) numFrames;)
    {
        size_t inputDone = 0, outputDone = 0;

        if (soxr_process (soxr->handle, interleaved.data() + consumed * (size_t) numChannels, (size_t) numFrames - consumed, &inputDone, upsampled.data(), room, &outputDone)
            != nullptr)
            return;

        consumed += inputDone;
        scan ((int) outputDone);

        if (inputDone == 0 && outputDone == 0)
            break;
    }
}

double TruePeakMeter::getPeak()
{
    if (isReady() && ! drained)
    {
        // The filter's delay holds the last few frames back until it is told the input has ended.
        drained = true;
        const size_t room = 4096;
        upsampled.resize (room * (size_t) numChannels);

        for (;;)
        {
            size_t outputDone = 0;

            if (soxr_process (soxr->handle, nullptr, 0, nullptr, upsampled.data(), room, &outputDone) != nullptr || outputDone == 0)
                break;

            scan ((int) outputDone);
        }
    }

    return peak;
}

void TruePeakMeter::scan (int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto before = beforePrevious[(size_t) channel];
        auto middle = previous[(size_t) channel];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto after = std::abs (upsampled[(size_t) i * (size_t) numChannels + (size_t) channel]);
            peak = juce::jmax (peak, (double) after);

            // The vertex of the parabola through a maximum and its neighbours: between the oversampled
            // points the waveform is smooth enough for it to be within a hair of the true peak.
            const auto curvature = (double) before - 2.0 * middle + after;

            if (middle >= before && middle >= after && curvature < 0.0)
                peak = juce::jmax (peak, middle - (double) (before - after) * (before - after) / (8.0 * curvature));

            before = middle;
            middle = after;
        }

        beforePrevious[(size_t) channel] = before;
        previous[(size_t) channel] = middle;
    }
}
