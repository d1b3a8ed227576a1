/*
 * Turns Ctrl or Cmd with Up or Down into a one-row step that keeps the existing selection, and
 * leaves other keys to ListBox.
 */
#include "SlotListBox.h"

SlotListBox::SlotListBox (const juce::String& name, juce::ListBoxModel* model)
    : ListBox (name, model)
{
}

bool SlotListBox::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto isUp = key.isKeyCode (juce::KeyPress::upKey);
    const auto isDown = key.isKeyCode (juce::KeyPress::downKey);

    if ((isUp || isDown) && mods.isCommandDown() && ! mods.isShiftDown() && getLastRowSelected() >= 0)
    {
        // Clamped to the list: Up on row 0 selects row 0 again.
        const auto next = juce::jlimit (0, juce::jmax (0, getModel()->getNumRows() - 1), getLastRowSelected() + (isUp ? -1 : 1));
        selectRow (next, false, false);
        return true;
    }

    return ListBox::keyPressed (key);
}
