#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
//==============================================================================
/**
    A thin progress bar that is a Label: its text is a percentage, painted as a rounded bar over a
    rounded track instead of as text.

    A value of 0 or below (or text without a number) draws in the error colour: nothing is visible for
    0, and a negative value fills the whole track.

    Colours, looked up on the label itself:
    - Label::backgroundColourId: the track
    - Label::textColourId: the bar while the value is above 0
    - TextEditor::highlightColourId: the bar while the value is 0 or below
*/
class ProgressLabel final : public Label
{
public:
    //==============================================================================
    ProgressLabel();
    ~ProgressLabel() override;

    //==============================================================================
    /** Draws the label's value as a bar; the text itself is never drawn. */
    class CustomLookAndFeel final : public LookAndFeel_V2
    {
    public:
        void drawLabel (Graphics&, Label&) override;
    };

private:
    //==============================================================================
    CustomLookAndFeel progressLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressLabel)
};
} // namespace juce
