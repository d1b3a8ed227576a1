/*
 * Holds one set of colours for light dialogs and puts it on their fields: applyTo() walks the
 * table from getFieldColours() and sets each id on the given component.
 */
#include "LightDialogColours.h"

const juce::Colour LightDialogColours::text (0xff081b39);
const juce::Colour LightDialogColours::ground (juce::Colours::white);
const juce::Colour LightDialogColours::outline (0xffbbbbbb);

const std::vector<std::pair<int, juce::Colour>>& LightDialogColours::getFieldColours()
{
    // Built once, on the first call, by copying the constants above, so that call must come after
    // they are initialised.
    static const std::vector<std::pair<int, juce::Colour>> colours { { juce::Label::textColourId, text },
                                                                     { juce::TextEditor::backgroundColourId, ground },
                                                                     { juce::TextEditor::textColourId, text },
                                                                     { juce::TextEditor::outlineColourId, outline },
                                                                     { juce::ComboBox::backgroundColourId, ground },
                                                                     { juce::ComboBox::textColourId, text },
                                                                     { juce::ComboBox::outlineColourId, outline },
                                                                     { juce::ComboBox::arrowColourId, text } };
    return colours;
}

void LightDialogColours::applyTo (juce::Component& field)
{
    // The whole table is set whatever the field is: a label gets the combo box ids too, which its
    // own drawing does not use.
    for (const auto& [id, colour] : getFieldColours())
        field.setColour (id, colour);
}
