#include "LoudnessMeter.h"

#include "TruePeakMeter.h"

#include <cmath>
#include <ebur128.h>
#include <limits>
#include <vector>

struct LoudnessMeter::State
{
    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }

    ebur128_state* meter = nullptr;
    std::unique_ptr<TruePeakMeter> truePeak;
    int numChannels = 0;
    std::vector<float> interleaved;
    juce::String error;
};

bool LoudnessMeter::isAvailable() noexcept
{
    return true;
}

LoudnessMeter::LoudnessMeter (double sampleRate, int numChannels)
    : state (std::make_unique<State>())
{
    state->numChannels = numChannels;

    if (numChannels < 1 || ! (sampleRate >= 1.0 && sampleRate < 4294967296.0))
    {
        state->error = "Cannot measure the loudness of " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz";
        return;
    }

    // The library's own true peak, four times oversampled, reads up to half a dB low near the top of the band.
    state->meter = ebur128_init ((unsigned) numChannels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    state->truePeak = std::make_unique<TruePeakMeter> (sampleRate, numChannels);

    if (state->meter == nullptr)
        state->error = "The loudness meter could not be made for " + juce::String (sampleRate) + " Hz";
    else if (! state->truePeak->isReady())
        state->error = state->truePeak->getError();

    if (! state->error.isEmpty() && state->meter != nullptr)
        ebur128_destroy (&state->meter);
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::isReady() const noexcept
{
    return state->meter != nullptr;
}

juce::String LoudnessMeter::getError() const
{
    return state->error;
}

void LoudnessMeter::add (const float* const* channels, int numFrames)
{
    if (state->meter == nullptr || numFrames <= 0)
        return;

    const auto numChannels = state->numChannels;
    state->interleaved.resize ((size_t) (numFrames * numChannels));

    for (int channel = 0; channel < numChannels; ++channel)
        for (int frame = 0; frame < numFrames; ++frame)
            state->interleaved[(size_t) (frame * numChannels + channel)] = channels[channel][frame];

    ebur128_add_frames_float (state->meter, state->interleaved.data(), (size_t) numFrames);
    state->truePeak->add (channels, numFrames);
}

double LoudnessMeter::getIntegratedLoudness() const
{
    double loudness = -std::numeric_limits<double>::infinity();

    if (state->meter != nullptr && ebur128_loudness_global (state->meter, &loudness) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();

    return loudness;
}

double LoudnessMeter::getTruePeakDecibels() const
{
    const auto highest = state->meter != nullptr ? state->truePeak->getPeak() : 0.0;
    return highest > 0.0 ? 20.0 * std::log10 (highest) : -std::numeric_limits<double>::infinity();
}
