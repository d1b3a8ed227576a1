#pragma once

#include "audio/LoopShaping.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The loop shaping options of an import as fields of its question window, filled from the settings and
    written back to them, so that the choices of the last import are offered again. A field left empty
    is off.
*/
struct ShapingForm
{
    /** Adds the fields to the window, filled from the settings. */
    static void addFields (juce::AlertWindow& window, const juce::PropertiesFile& settings);

    /** Reads the fields into a shaping; fails with the reason for a value that is no number or that this
        build cannot do. */
    static juce::Result readFields (juce::AlertWindow& window, LoopShaping& shaping);

    /** Keeps the fields' texts for the next import. */
    static void storeFields (juce::AlertWindow& window, juce::PropertiesFile& settings);
};
