#pragma once

#include "kit/TextButtonWithIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Asks whether to replace the phrase on the pedal with a file that was dropped onto the window, and
    shows that file's path.

    Lives as the content of a modal DialogWindow: Replace ends the window's modal state with 1, Cancel
    with 0. Outside a DialogWindow its buttons do nothing.
*/
class DragWriteConfirm final : public juce::Component,
                               public juce::Button::Listener
{
public:
    //==============================================================================
    explicit DragWriteConfirm (const juce::String& droppedFilePath);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    //==============================================================================
    juce::Label& getFileLabel() noexcept { return *fileLabel; }
    juce::Label& getMessageLabel() noexcept { return *messageLabel; }
    juce::TextButtonWithIcon& getCancelButton() noexcept { return *cancelButton; }
    juce::TextButtonWithIcon& getReplaceButton() noexcept { return *replaceButton; }

private:
    //==============================================================================
    juce::String filePath;

    std::unique_ptr<juce::Label> fileLabel;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::TextButtonWithIcon> cancelButton;
    std::unique_ptr<juce::TextButtonWithIcon> replaceButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragWriteConfirm)
};
