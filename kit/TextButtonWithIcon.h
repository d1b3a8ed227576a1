#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
//==============================================================================
/**
    A push button drawn as a rounded box with a one-pixel outline and centred text, optionally with a
    small down-pointing arrow at its right end.

    Each of its four states has its own background, text and outline colour; the state is chosen in
    the order disabled, pressed (down or toggled on), focused, normal. Hovering the mouse changes
    nothing.
*/
class TextButtonWithIcon final : public TextButton
{
public:
    //==============================================================================
    TextButtonWithIcon (const String& text,
                        Button::Listener* listener,
                        bool showArrow,
                        Colour outline,
                        Colour textColour,
                        Colour normalBackground,
                        Colour focusedBackground,
                        Colour pressedBackground,
                        float cornerProportion);

    ~TextButtonWithIcon() override;

    //==============================================================================
    /** Colour ids looked up on the button itself (not inherited from its parent). */
    enum ColourIds
    {
        buttonColourId = 0x2000001,
        buttonDownColourId = 0x2000002,
        buttonFocusedColourId = 0x2000003,
        buttonDisabledColourId = 0x2000004,
        textColourId = 0x2000005,
        textDownColourId = 0x2000006,
        textFocusedColourId = 0x2000007,
        textDisabledColourId = 0x2000008,
        outlineColourId = 0x2000009,
        outlineDownColourId = 0x200000a,
        outlineFocusedColourId = 0x200000b,
        outlineDisabledColourId = 0x200000c
    };

    //==============================================================================
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    //==============================================================================
    /** Paints a TextButtonWithIcon; any other button gets LookAndFeel_V2's drawing. */
    class LookAndFeelLocal final : public LookAndFeel_V2
    {
    public:
        LookAndFeelLocal();

        void drawButtonBackground (Graphics&,
                                   Button&,
                                   const Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted,
                                   bool shouldDrawButtonAsDown) override;
        Font getTextButtonFont (TextButton&, int buttonHeight) override;
        void drawButtonText (Graphics&,
                             TextButton&,
                             bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    };

private:
    //==============================================================================
    enum class State
    {
        normal,
        pressed,
        focused,
        disabled
    };

    State getState (bool isPressed) const;

    LookAndFeelLocal buttonLookAndFeel;
    bool hasFocus = false;
    bool showArrow;
    float cornerProportion;
    float fontProportion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextButtonWithIcon)
};
} // namespace juce
