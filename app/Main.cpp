#include "DisplayCheck.h"
#include "LibUSB_ForZELKApplication.h"

#include <cstdio>

JUCE_CREATE_APPLICATION_DEFINE (LibUSB_ForZELKApplication)

// The framework's standard start, after making sure there is a display to open the window on: without
// one the framework would crash at the first window instead of saying so.
extern "C" JUCE_MAIN_FUNCTION
{
    if (const auto missingDisplay = DisplayCheck::describeMissingDisplay(); missingDisplay.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", missingDisplay.toRawUTF8());
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
