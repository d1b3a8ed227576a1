#include "kit/ProgressLabel.h"

namespace juce
{
//==============================================================================
ProgressLabel::ProgressLabel()
{
    setColour (Label::backgroundColourId, Colour (0xff333333));
    setColour (Label::textColourId, Colour (0xff3af3fa));
    // A Label has no colour id of its own for an error bar, so the editor's highlight id is borrowed.
    setColour (TextEditor::highlightColourId, Colour (0xffff0000));
    setLookAndFeel (&progressLookAndFeel);
}

ProgressLabel::~ProgressLabel()
{
    // The look-and-feel member dies before the Label base, which must not point at it by then.
    setLookAndFeel (nullptr);
}

//==============================================================================
void ProgressLabel::CustomLookAndFeel::drawLabel (Graphics& g, Label& label)
{
    const auto width = label.getWidth();
    const auto height = label.getHeight();

    const auto value = (float) label.getText().getDoubleValue();
    auto fill = jmin (value, 100.0f);

    if (fill < 0.0f)
        fill = 100.0f;

    const auto barWidth = (int) ((float) width * fill / 100.0f);
    const auto cornerSize = (float) (height / 2);

    g.setColour (label.findColour (Label::backgroundColourId, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);

    const auto barColourId = value > 0.0f ? (int) Label::textColourId
                                          : (int) TextEditor::highlightColourId;

    g.setColour (label.findColour (barColourId, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) barWidth, (float) height, cornerSize);
}
} // namespace juce
