#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The words every window uses for the state of the connection to the pedal. The fix for a pedal that
    may not be opened is PedalAccess's.
*/
namespace ConnectionTexts
{
juce::String connected();
juce::String notConnected();

/** A pedal whose interface another program holds (the maker's software, another Wavelift). */
juce::String inUseElsewhere();
} // namespace ConnectionTexts
