#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

//==============================================================================
/*
    The message boxes, questions and dialogs open on the desktop: JUCE's own windows, which the window
    tests read and close as a person would.
*/

/** The alert windows (message boxes and questions) that are modal now, in the desktop's order. */
std::vector<juce::AlertWindow*> findAlertWindows();

/** The modal alert window with this title, or null. */
juce::AlertWindow* findAlertWindow (const juce::String& title);

/** The modal dialog window with this title, or null. */
juce::DialogWindow* findDialogWindow (const juce::String& title);

/** The text an alert window shows below its title. */
juce::String getAlertText (const juce::AlertWindow& alert);
