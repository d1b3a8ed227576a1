#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Whether the program can reach a display to open its window on.

    Started without one (over ssh, with DISPLAY unset) the framework would carry on without a window
    system and crash at the first window, so the entry point asks first and says what is missing.
*/
namespace DisplayCheck
{
/** One line that says why no window can be opened, or an empty string when a display is there. */
juce::String describeMissingDisplay();
} // namespace DisplayCheck
