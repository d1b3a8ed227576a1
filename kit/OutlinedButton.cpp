/*
 * Builds the push button in one place with its fixed colours, so that a caller chooses only the
 * text, the listener and the focus fill. The caller owns the result.
 */
#include "OutlinedButton.h"

std::unique_ptr<juce::TextButtonWithIcon> makeOutlinedButton (const juce::String& text,
                                                              juce::Button::Listener* listener,
                                                              juce::Colour focusedBackground)
{
    auto button = std::make_unique<juce::TextButtonWithIcon> (text,
                                                              listener,
                                                              false,
                                                              juce::Colour (0xffcccccc),
                                                              juce::Colour (0xff000000),
                                                              juce::Colour (0x00000000),
                                                              focusedBackground,
                                                              outlinedButtonPressedColour,
                                                              0.1f);
    // Each button gets this same component name, whatever its text, so a search by name cannot
    // tell two of them apart.
    button->setName ("new component");
    return button;
}
