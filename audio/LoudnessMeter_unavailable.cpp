/*
 * Defines the members of LoudnessMeter without a library behind them: add() drops its input,
 * getError() gives the reason, and the results read as silence or an empty list.
 */
#include "LoudnessMeter.h"

#include <limits>

// The build without libebur128: nothing is measured, and the shaping refuses a loudness target.
struct LoudnessMeter::State
{
};

bool LoudnessMeter::isAvailable() noexcept
{
    return false;
}

LoudnessMeter::LoudnessMeter (double, int) {}

// Defaulted after State is defined, since unique_ptr cannot delete an incomplete type; state
// itself stays null here.
LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::isReady() const noexcept
{
    return false;
}

juce::String LoudnessMeter::getError() const
{
    return "This build cannot measure loudness: it was made without libebur128";
}

void LoudnessMeter::add (const float* const*, int) {}

double LoudnessMeter::getIntegratedLoudness() const
{
    return -std::numeric_limits<double>::infinity();
}

double LoudnessMeter::getTruePeakDecibels() const
{
    return -std::numeric_limits<double>::infinity();
}

double LoudnessMeter::getIntegratedLoudnessScaledBy (double) const
{
    return -std::numeric_limits<double>::infinity();
}

std::vector<float> LoudnessMeter::getTruePeakOfBlocks() const
{
    return {};
}
