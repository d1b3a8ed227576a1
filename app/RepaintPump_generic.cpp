#include "RepaintPump.h"

// JUCE paints as soon as it is asked to here: nothing to do.
struct RepaintPump::Pump
{
};

RepaintPump::RepaintPump() = default;
RepaintPump::~RepaintPump() = default;
