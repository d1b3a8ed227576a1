#pragma once

#include "kit/TextButtonWithIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Asks whether to replace the phrase on the pedal before an import chosen with the Write command.
    The file is chosen only after this question, so the dialog can list the formats that may be picked.

    Lives as the content of a modal DialogWindow: Replace ends the window's modal state with 1, Cancel
    with 0. Outside a DialogWindow its buttons do nothing.
*/
class WriteConfirm final : public juce::Component,
                           public juce::Button::Listener
{
public:
    //==============================================================================
    WriteConfirm();

    /** Puts the readable formats (a wildcard list such as "*.wav;*.aiff") above the question. */
    void setSupportedFormats (const juce::String& formats);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    //==============================================================================
    juce::Label& getMessageLabel() noexcept { return *messageLabel; }
    juce::TextButtonWithIcon& getCancelButton() noexcept { return *cancelButton; }
    juce::TextButtonWithIcon& getReplaceButton() noexcept { return *replaceButton; }

private:
    //==============================================================================
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::TextButtonWithIcon> cancelButton;
    std::unique_ptr<juce::TextButtonWithIcon> replaceButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WriteConfirm)
};
