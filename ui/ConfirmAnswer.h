#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Ends the modal state of the window around a confirmation dialog with the answer of the button that was
    clicked: 1 for Replace, 0 for Cancel. Other buttons, and a dialog that is not inside a DialogWindow,
    change nothing.
*/
inline void answerConfirmation (juce::Component& dialog,
                                const juce::Button* clickedButton,
                                const juce::Button* cancelButton,
                                const juce::Button* replaceButton)
{
    if (clickedButton != cancelButton && clickedButton != replaceButton)
        return;

    if (auto* window = dialog.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (clickedButton == replaceButton ? 1 : 0);
}
