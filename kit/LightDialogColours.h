#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

//==============================================================================
/**
    Dark text on a light ground, for dialogs. The program's look draws its texts white, for the compact
    window's dark controls; in a dialog on a light ground that text could not be read.
*/
class LightDialogColours final
{
public:
    static const juce::Colour text;
    static const juce::Colour ground;
    static const juce::Colour outline;

    /** The colour ids of a dialog's fields (labels, text editors, combo boxes), each with its colour here. */
    static const std::vector<std::pair<int, juce::Colour>>& getFieldColours();

    /** Gives a label, a text editor or a combo box the field colours. */
    static void applyTo (juce::Component& field);
};
