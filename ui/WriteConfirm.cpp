/*
 * Builds the label and both buttons once, in the constructor, and leaves their placement to
 * resized. A click goes through buttonClicked to answerConfirmation, which gets the clicked button
 * together with both candidates.
 */
#include "ui/WriteConfirm.h"
#include "ui/ConfirmAnswer.h"
#include "kit/OutlinedButton.h"

namespace
{
const juce::String question ("A phrase already exits on the device.\nDo you want to replace it?");

} // namespace

//==============================================================================
WriteConfirm::WriteConfirm()
{
    messageLabel = std::make_unique<juce::Label> ("new label", question);
    addAndMakeVisible (messageLabel.get());
    messageLabel->setFont (juce::Font (18.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    messageLabel->setJustificationType (juce::Justification::centredLeft);
    messageLabel->setEditable (false, false, false);
    messageLabel->setColour (juce::Label::textColourId, juce::Colours::black);
    messageLabel->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    messageLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));

    cancelButton = makeOutlinedButton ("Cancel", this);
    addAndMakeVisible (cancelButton.get());

    replaceButton = makeOutlinedButton ("Replace", this);
    addAndMakeVisible (replaceButton.get());

    // Must come after all three children exist: the size change calls resized at once, and that
    // dereferences each of them.
    setSize (400, 300);
}

void WriteConfirm::setSupportedFormats (const juce::String& formats)
{
    // Rebuilds the whole text from the constant question, so a second call replaces the earlier
    // list instead of adding to it.
    messageLabel->setText ("Supported formats:\n\n" + formats + "\n\n" + question, juce::dontSendNotification);
}

//==============================================================================
void WriteConfirm::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffdedfe0));
}

void WriteConfirm::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    // At 400 x 300 the label ends at y = 240 and the buttons start at 254; they span x = 140 to
    // 190 and 210 to 260, evenly about the centre.
    messageLabel->setBounds (8, 8, width - 16, height - 68);
    cancelButton->setBounds (width / 2 - 60, height - 46, 50, 24);
    replaceButton->setBounds (width / 2 + 10, height - 46, 50, 24);
}

void WriteConfirm::buttonClicked (juce::Button* buttonThatWasClicked)
{
    answerConfirmation (*this, buttonThatWasClicked, cancelButton.get(), replaceButton.get());
}
