#pragma once

#include "kit/TextButtonWithIcon.h"

//==============================================================================
/**
    The program's push button: black text in a light grey outline on a see-through ground, filled light
    blue while pressed. The main window's command buttons and the confirmation dialogs' answers are all
    made here; only the colour they show while they have the keyboard focus differs.
*/
std::unique_ptr<juce::TextButtonWithIcon> makeOutlinedButton (const juce::String& text,
                                                              juce::Button::Listener* listener,
                                                              juce::Colour focusedBackground = juce::Colour (0x00000000));

/** The fill of a pressed outlined button, which the drop dialog also uses while a button has the focus. */
inline const juce::Colour outlinedButtonPressedColour (0xff26c5ff);
