#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

//==============================================================================
/**
    What the benchmarks that drive a window against the virtual pedal share: their clock, the median of
    their runs, the message loop run until something has happened, and the start under umockdev's preload
    that the virtual bus needs.
*/
namespace PedalBench
{
/** The high-resolution millisecond counter every figure is measured with. */
double nowMs();

/** The median of the values (the mean of the middle two for an even count); 0 for none. */
double median (std::vector<double> values);

/** Runs the message loop until the condition holds; false when limitMs passed first. */
bool pumpUntil (const std::function<bool()>& condition, int limitMs = 60000);

/** Starts this program again under umockdev-wrapper; returns only when that failed, with the exit status. */
int restartUnderPreload (int argc, char** argv);
} // namespace PedalBench
