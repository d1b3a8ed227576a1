/*
 * Fills a small panel with a question, the path of the dropped file and two buttons. The
 * constructor makes the children and then sets the size, which lays them out in resized(). A click
 * on either button comes back to buttonClicked(), which leaves the answer to answerConfirmation().
 * The panel itself keeps no answer: it goes out as the return value of the surrounding window's
 * modal state.
 */
#include "ui/DragWriteConfirm.h"
#include "ui/ConfirmAnswer.h"
#include "kit/OutlinedButton.h"

namespace
{
std::unique_ptr<juce::Label> makeDialogLabel (const juce::String& text)
{
    auto label = std::make_unique<juce::Label> ("new label", text);
    label->setFont (juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    label->setJustificationType (juce::Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    return label;
}
} // namespace

//==============================================================================
DragWriteConfirm::DragWriteConfirm (const juce::String& droppedFilePath)
    : filePath (droppedFilePath)
{
    fileLabel = makeDialogLabel ({});
    addAndMakeVisible (fileLabel.get());

    messageLabel = makeDialogLabel ("A phrase already exits on the device.\nDo you want to replace it with the following file?");
    addAndMakeVisible (messageLabel.get());

    cancelButton = makeOutlinedButton ("Cancel", this, outlinedButtonPressedColour);
    addAndMakeVisible (cancelButton.get());

    replaceButton = makeOutlinedButton ("Replace", this, outlinedButtonPressedColour);
    addAndMakeVisible (replaceButton.get());

    fileLabel->setText (filePath, juce::dontSendNotification);

    // Comes last because it calls resized() at once, and that uses all four children.
    setSize (350, 150);
}

//==============================================================================
void DragWriteConfirm::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffdedfe0));
}

void DragWriteConfirm::resized()
{
    const auto width = getWidth();
    const auto buttonWidth = proportionOfWidth (0.2f);

    messageLabel->setBounds (0, proportionOfHeight (0.1067f), width, proportionOfHeight (0.2667f));
    fileLabel->setBounds (0, proportionOfHeight (0.34f), width, proportionOfHeight (0.3f));
    // The pair is centred by measuring outward from the middle: at 350 wide a button is 70, Cancel
    // runs from 161 - 70 = 91 to 161 and Replace from 189 to 259, which leaves 91 on both sides.
    cancelButton->setBounds (proportionOfWidth (0.46f) - buttonWidth, proportionOfHeight (0.72f), buttonWidth, proportionOfHeight (0.16f));
    replaceButton->setBounds (proportionOfWidth (0.54f), proportionOfHeight (0.72f), buttonWidth, proportionOfHeight (0.16f));
}

void DragWriteConfirm::buttonClicked (juce::Button* buttonThatWasClicked)
{
    answerConfirmation (*this, buttonThatWasClicked, cancelButton.get(), replaceButton.get());
}
