/*
 * Gives alert windows the library's light colours from one table, built in the constructor as
 * pairs of colour id and colour. applyTo sets the whole table on the window and on the buttons,
 * combo boxes and editable text fields inside it. It reaches only what the window holds at that
 * moment, so it has to be called again after controls are added, as showMessageBox does.
 */
#include "LibraryDialogLook.h"

#include "SlotRowComponent.h"
#include "kit/LightDialogColours.h"

#include <functional>

LibraryDialogLook::LibraryDialogLook()
{
    const auto text = LightDialogColours::text;

    colours = { { juce::AlertWindow::backgroundColourId, LightDialogColours::ground },
                { juce::AlertWindow::textColourId, text },
                { juce::AlertWindow::outlineColourId, LightDialogColours::outline },
                { juce::TextEditor::focusedOutlineColourId, SlotRowComponent::accentColour },
                { juce::TextButton::buttonColourId, juce::Colour (0xfff2f3f5) },
                { juce::TextButton::textColourOffId, text },
                { juce::TextButton::textColourOnId, text },
                { juce::ToggleButton::textColourId, text },
                { juce::ToggleButton::tickColourId, text },
                { juce::ToggleButton::tickDisabledColourId, SlotRowComponent::mutedTextColour } };

    const auto& fieldColours = LightDialogColours::getFieldColours();
    // Added at the end on purpose: applyTo sets the pairs in order, so for an id that is in both
    // lists the field colour wins.
    colours.insert (colours.end(), fieldColours.begin(), fieldColours.end());
}

void LibraryDialogLook::applyTo (juce::AlertWindow& window) const
{
    // The window lays its title and message out again with each button added, in the colour it has then.
    for (const auto& [id, colour] : colours)
        window.setColour (id, colour);

    // Its fields and buttons; not its message, whose read-only editor takes the window's colour when it
    // is made, nor the label it keeps for screen readers only, which is meant to stay unseen.
    std::function<void (juce::Component&)> colourIn = [this, &colourIn] (juce::Component& component)
    {
        // The function calls itself through the captured reference, which stays valid because it
        // is used only inside applyTo.
        for (auto* child : component.getChildren())
        {
            const auto* editor = dynamic_cast<juce::TextEditor*> (child);

            if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr
                || (editor != nullptr && ! editor->isReadOnly()))
                for (const auto& [id, colour] : colours)
                    child->setColour (id, colour);

            // Goes into every child, coloured or not, so that controls nested inside a panel are
            // reached too.
            colourIn (*child);
        }
    };

    colourIn (window);
}

void LibraryDialogLook::showMessageBox (juce::MessageBoxIconType icon,
                                        const juce::String& title,
                                        const juce::String& message,
                                        juce::Component* associatedComponent,
                                        std::function<void()> onClosed) const
{
    // Not deleted here: the last argument of enterModalState makes the window delete itself once
    // it is dismissed.
    auto* window = new juce::AlertWindow (title, message, icon, associatedComponent);
    applyTo (*window);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    // The first call set the colours the text is laid out in when the button is added; this one
    // reaches the new button itself.
    applyTo (*window);
    // Returns at once and does not wait for the user. onClosed runs later, so whatever it refers
    // to must still exist by then.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([onClosed] (int)
                                                                  {
                                                                      // Calling an empty std::function would throw, so a
                                                                      // caller may leave onClosed out.
                                                                      if (onClosed != nullptr)
                                                                          onClosed();
                                                                  }),
                             true);
}
