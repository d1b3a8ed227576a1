#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The list of slots: a ListBox whose Ctrl+Up and Ctrl+Down (Cmd on a Mac) add the row above or below to
    the selection, as Shift does with a range.
*/
class SlotListBox final : public juce::ListBox
{
public:
    SlotListBox (const juce::String& name, juce::ListBoxModel* model);

    bool keyPressed (const juce::KeyPress& key) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotListBox)
};
