/*
 * Implements a text button with an optional arrow that is painted by a look-and-feel it owns. The
 * constructor stores the colours on the button under one id per state, and getState reduces
 * enablement, pressing, toggling and focus to a single state. The background and text painters
 * each turn that state into a colour id and look it up on the button. Given a button of another
 * type, the look-and-feel falls back to LookAndFeel_V2.
 */
#include "kit/TextButtonWithIcon.h"

namespace juce
{
//==============================================================================
TextButtonWithIcon::TextButtonWithIcon (const String& text,
                                        Button::Listener* listener,
                                        bool shouldShowArrow,
                                        Colour outline,
                                        Colour textColour,
                                        Colour normalBackground,
                                        Colour focusedBackground,
                                        Colour pressedBackground,
                                        float cornerSizeProportion)
    : showArrow (shouldShowArrow)
    , cornerProportion (cornerSizeProportion)
    , fontProportion (0.6f)
{
    setLookAndFeel (&buttonLookAndFeel);

    // The disabled fill and text colours are fixed here; the constructor's parameters do not reach
    // them.
    setColour (buttonDisabledColourId, Colour (0xffeeeeee));
    setColour (textDisabledColourId, Colour (0xffdddddd));

    setButtonText (text);

    // The button keeps only a pointer to the listener, which must therefore stay alive, or be
    // removed, for as long as the button can call it.
    if (listener != nullptr)
        addListener (listener);

    // The outline is the same in every state, and so is the text colour except when disabled, so
    // pressing and focus show through the fill alone.
    setColour (outlineColourId, outline);
    setColour (outlineDownColourId, outline);
    setColour (outlineFocusedColourId, outline);
    setColour (outlineDisabledColourId, outline);

    setColour (textColourId, textColour);
    setColour (textDownColourId, textColour);
    setColour (textFocusedColourId, textColour);

    setColour (buttonColourId, normalBackground);
    setColour (buttonFocusedColourId, focusedBackground);
    setColour (buttonDownColourId, pressedBackground);
}

TextButtonWithIcon::~TextButtonWithIcon()
{
    // The look-and-feel member dies before the Button base, which must not point at it by then.
    setLookAndFeel (nullptr);
}

//==============================================================================
// The base class's handling is left out on purpose: only the focus colours follow the focus.
void TextButtonWithIcon::focusGained (FocusChangeType)
{
    // Kept as a flag because getState reads it while painting; the repaint is what makes the new
    // fill appear.
    hasFocus = true;
    repaint();
}

void TextButtonWithIcon::focusLost (FocusChangeType)
{
    hasFocus = false;
    repaint();
}

// The order of the tests is the precedence: disabled wins over pressed, pressed over focused. A
// button that is toggled on counts as pressed, so it keeps the pressed colours even while it has
// the focus.
TextButtonWithIcon::State TextButtonWithIcon::getState (bool isPressed) const
{
    if (! isEnabled())
        return State::disabled;

    if (isPressed || getToggleState())
        return State::pressed;

    if (hasFocus)
        return State::focused;

    return State::normal;
}

//==============================================================================
TextButtonWithIcon::LookAndFeelLocal::LookAndFeelLocal()
{
    // Re-installing the current default keeps it as it is; its side effect is a look-and-feel change
    // notification to every top-level window, which refreshes windows already on screen.
    LookAndFeel::setDefaultLookAndFeel (&LookAndFeel::getDefaultLookAndFeel());
}

void TextButtonWithIcon::LookAndFeelLocal::drawButtonBackground (Graphics& g,
                                                                 Button& button,
                                                                 const Colour& backgroundColour,
                                                                 bool shouldDrawButtonAsHighlighted,
                                                                 bool shouldDrawButtonAsDown)
{
    auto* iconButton = dynamic_cast<TextButtonWithIcon*> (&button);

    if (iconButton == nullptr)
    {
        LookAndFeel_V2::drawButtonBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    // The normal state's ids are the starting values, so its case below has nothing to set.
    int backgroundId = buttonColourId;
    int outlineId = outlineColourId;

    switch (iconButton->getState (shouldDrawButtonAsDown))
    {
        case State::disabled:
            backgroundId = buttonDisabledColourId;
            outlineId = outlineDisabledColourId;
            break;
        case State::pressed:
            backgroundId = buttonDownColourId;
            outlineId = outlineDownColourId;
            break;
        case State::focused:
            backgroundId = buttonFocusedColourId;
            outlineId = outlineFocusedColourId;
            break;
        case State::normal:
            break;
    }

    // The shape is inset by one pixel on each side, so the outline's stroke, which reaches half a
    // pixel beyond the path, is not clipped. A 100 by 30 button gets a 98 by 28 shape, and a
    // corner proportion of 0.5 gives a radius of 14, making the ends fully round.
    const auto innerWidth = (float) (button.getWidth() - 2);
    const auto innerHeight = (float) (button.getHeight() - 2);
    const auto cornerSize = iconButton->cornerProportion * innerHeight;

    Path outline;
    outline.addRoundedRectangle (1.0f, 1.0f, innerWidth, innerHeight, cornerSize);

    g.setColour (button.findColour (outlineId, false));
    g.strokePath (outline, PathStrokeType (1.0f));

    // Filled after the stroke and along the same path, so an opaque fill covers the inner half of
    // the outline. Swapping the two would make the outline look thicker.
    g.setColour (button.findColour (backgroundId, false));
    g.fillPath (outline);
}

Font TextButtonWithIcon::LookAndFeelLocal::getTextButtonFont (TextButton& button, int buttonHeight)
{
    auto* iconButton = dynamic_cast<TextButtonWithIcon*> (&button);

    if (iconButton == nullptr)
        return LookAndFeel_V2::getTextButtonFont (button, buttonHeight);

    // The font follows the button's height but does not go below 12: a height of 30 gives 18,
    // while a height of 15 would give 9 and is raised to 12.
    return Font (jmax ((float) buttonHeight * iconButton->fontProportion, 12.0f));
}

void TextButtonWithIcon::LookAndFeelLocal::drawButtonText (Graphics& g,
                                                           TextButton& button,
                                                           bool shouldDrawButtonAsHighlighted,
                                                           bool shouldDrawButtonAsDown)
{
    auto* iconButton = dynamic_cast<TextButtonWithIcon*> (&button);

    if (iconButton == nullptr)
    {
        LookAndFeel_V2::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    int textId = textColourId;

    switch (iconButton->getState (button.isDown()))
    {
        case State::disabled:
            textId = textDisabledColourId;
            break;
        case State::pressed:
            textId = textDownColourId;
            break;
        case State::focused:
            textId = textFocusedColourId;
            break;
        case State::normal:
            break;
    }

    const auto width = button.getWidth();
    const auto height = button.getHeight();

    g.setColour (button.findColour (textId, false));
    g.setFont (getTextButtonFont (button, height));

    // The margin follows the corner size, keeping the text clear of the rounded ends. For a 120 by
    // 30 button with a corner proportion of 0.5, the margin is 15 and the text is 90 wide.
    const auto margin = (int) ((float) height * iconButton->cornerProportion);
    const auto third = height / 3;
    auto textWidth = width - 2 * margin;

    if (iconButton->showArrow)
    {
        Path arrow;
        // The triangle points down and takes the text colour set above. In the same 120 by 30
        // button its corners are (110, 10), (90, 10) and (100, 20).
        arrow.addTriangle ((float) (width - third),
                           (float) third,
                           (float) (width - 3 * third),
                           (float) third,
                           (float) (width - 2 * third),
                           (float) (2 * third));
        g.fillPath (arrow);

        // Ends the text where the arrow begins: in that example 120 - 30 - 15 leaves 75, so the
        // text runs from x = 15 to x = 90.
        textWidth = width - 3 * third - margin;
    }

    // The text may wrap to two lines, and the final 0 leaves the limit on squeezing it
    // horizontally to JUCE's default.
    g.drawFittedText (button.getButtonText(), margin, 0, textWidth, height, Justification::centred, 2, 0.0f);
}
} // namespace juce
