#include "TimeStretcher.h"

// The build without a time stretcher: nothing is stretched, and the shaping refuses a stretch.
struct TimeStretcher::State
{
    juce::AudioBuffer<float> output;
};

bool TimeStretcher::isAvailable() noexcept
{
    return false;
}

TimeStretcher::TimeStretcher (double, int, double, int)
    : state (std::make_unique<State>())
{
}

TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::isReady() const noexcept
{
    return false;
}

juce::String TimeStretcher::getError() const
{
    return "This build cannot stretch the tempo: it was made without Rubber Band";
}

int TimeStretcher::process (const float* const*, int, bool)
{
    return 0;
}

const juce::AudioBuffer<float>& TimeStretcher::getOutput() const noexcept
{
    return state->output;
}
