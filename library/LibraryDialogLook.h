#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

//==============================================================================
/**
    The colours of the library's questions and message boxes: dark text on a light ground.

    The fields take kit's LightDialogColours, as the audio output chooser does. Each dialog the library
    opens takes these colours, and its fields, lists and buttons with it.
*/
class LibraryDialogLook final
{
public:
    LibraryDialogLook();

    /** Gives a dialog and its fields and buttons these colours: call it once the dialog is made, before
        its buttons are added (its title and message are laid out anew with each button, in the colour it
        has then), and again once its fields and buttons are there. The dialog keeps the program's look
        otherwise: its fonts, its window and its keyboard focus. */
    void applyTo (juce::AlertWindow& window) const;

    /** A modal message box with one OK button, in these colours; onClosed runs once it has gone. */
    void showMessageBox (juce::MessageBoxIconType icon,
                         const juce::String& title,
                         const juce::String& message,
                         juce::Component* associatedComponent,
                         std::function<void()> onClosed) const;

private:
    std::vector<std::pair<int, juce::Colour>> colours;

    JUCE_DECLARE_NON_COPYABLE (LibraryDialogLook)
};
