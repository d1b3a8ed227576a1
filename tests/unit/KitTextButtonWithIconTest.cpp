/*
 * Checks how a text button paints and reacts by rendering it to an image and reading individual
 * pixels. Helpers build the button with a distinct colour for each role, render it, and then
 * search for a colour, measure the outline or locate the middle of the text. Apart from the last
 * test, no window is needed: button states are set directly and focus callbacks are called by
 * hand. The last test opens a real window, sends mouse events through its peer and waits for the
 * window system to move the focus, so it is skipped where there is no display.
 */
#include "KitTestSupport.h"
#include "common/DisplayRequirement.h"
#include "kit/TextButtonWithIcon.h"

namespace
{
// Distinct colours for every role, so a snapshot tells which one was painted.
const juce::Colour outlineColour (0xffc03030);
const juce::Colour textColour (0xff102040);
const juce::Colour normalBackground (0xffe0f0e0);
const juce::Colour focusedBackground (0xfff0e0a0);
const juce::Colour pressedBackground (0xff26c5ff);
// This colour and the next are not passed to makeButton; the tests expect a disabled button to
// show them without being given them.
const juce::Colour disabledBackground (0xffeeeeee);
const juce::Colour disabledText (0xffdddddd);

// Passes no listener, so the test of the constructor's listener builds its own button. The caller
// owns the result, and adding it to a parent component does not change that.
std::unique_ptr<juce::TextButtonWithIcon> makeButton (const juce::String& text, bool showArrow = false)
{
    return std::make_unique<juce::TextButtonWithIcon> (text,
                                                       nullptr,
                                                       showArrow,
                                                       outlineColour,
                                                       textColour,
                                                       normalBackground,
                                                       focusedBackground,
                                                       pressedBackground,
                                                       0.1f);
}

// With the component's local bounds and a scale of 1.0, a position in the image is the same
// position in the component, which the fixed coordinates in the tests rely on.
juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// The match is exact, alpha included, so blended pixels at the edge of a glyph do not count. The
// text must be large enough to have fully covered pixels, as "HH" has on a button 100 px high.
bool containsColour (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == colour)
                return true;

    return false;
}

/** The outline is a one-pixel stroke centred half a pixel inside the edge: column 0 holds half of it. */
void expectOutline (const juce::Image& image, juce::Colour expected)
{
    // The middle row keeps clear of the corners. Half coverage of an opaque stroke gives an alpha
    // near 128 out of 255, while getPixelAt returns the colour with the alpha divided out, so red,
    // green and blue can be compared with the full outline colour.
    const auto pixel = image.getPixelAt (0, image.getHeight() / 2);
    EXPECT_NEAR (pixel.getAlpha(), 128, 12);
    EXPECT_NEAR (pixel.getRed(), expected.getRed(), 4);
    EXPECT_NEAR (pixel.getGreen(), expected.getGreen(), 4);
    EXPECT_NEAR (pixel.getBlue(), expected.getBlue(), 4);
}

/** Horizontal centre of the text in the given columns, weighted by how much darker than the normal
    background each pixel is; the outline rows at the top and bottom are left out. */
float inkCentre (const juce::Image& image, int fromX, int toX)
{
    const auto backgroundBrightness = (double) normalBackground.getPerceivedBrightness();
    double weightedSum = 0.0, totalWeight = 0.0;

    for (int y = 3; y < image.getHeight() - 3; ++y)
    {
        for (int x = fromX; x < toX; ++x)
        {
            // Pixels lighter than the background are clamped to zero; a negative weight would push
            // the centre away from them.
            const auto darkness = std::max (0.0, backgroundBrightness - (double) image.getPixelAt (x, y).getPerceivedBrightness());
            // The half makes this the centre of the pixel: equal ink in columns 59 and 60 gives
            // 60.0, the boundary between them.
            weightedSum += darkness * (x + 0.5);
            totalWeight += darkness;
        }
    }

    // Without any ink there is nothing to divide by, and -1 lies outside the image, so the
    // caller's comparison fails.
    return totalWeight > 0.0 ? (float) (weightedSum / totalWeight) : -1.0f;
}

/** Focus on X arrives through the window system, so it can take a few turns of the message loop. */
void waitForKeyboardFocus (juce::Component& component)
{
    // Gives up after 100 turns of 20 ms, about two seconds, without reporting it; the caller has
    // to check the focus or its effect afterwards.
    for (int i = 0; i < 100 && ! component.hasKeyboardFocus (false); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
} // namespace

class KitTextButtonWithIcon : public SystemTypefaceTest
{
};

//==============================================================================
TEST_F (KitTextButtonWithIcon, ColoursFollowTheStateInTheOrderDisabledPressedFocused)
{
    struct Case
    {
        const char* name;
        bool enabled;
        // A component counts as disabled when its parent is, even if its own flag says enabled.
        bool parentEnabled;
        bool toggled;
        juce::Button::ButtonState buttonState;
        bool focused;
        juce::Colour background;
        juce::Colour text;
    };

    // The combined rows fix the priority. Focused and held down expects the pressed background, so
    // pressed beats focused; disabled, toggled on and focused expects the disabled one, so
    // disabled beats both. Mouse over alone changes nothing.
    const Case cases[] = {
        { "normal", true, true, false, juce::Button::buttonNormal, false, normalBackground, textColour },
        { "mouse over", true, true, false, juce::Button::buttonOver, false, normalBackground, textColour },
        { "held down", true, true, false, juce::Button::buttonDown, false, pressedBackground, textColour },
        { "toggled on", true, true, true, juce::Button::buttonNormal, false, pressedBackground, textColour },
        { "focused", true, true, false, juce::Button::buttonNormal, true, focusedBackground, textColour },
        { "focused and over", true, true, false, juce::Button::buttonOver, true, focusedBackground, textColour },
        { "focused and held down", true, true, false, juce::Button::buttonDown, true, pressedBackground, textColour },
        { "focused and toggled on", true, true, true, juce::Button::buttonNormal, true, pressedBackground, textColour },
        { "disabled", false, true, false, juce::Button::buttonNormal, false, disabledBackground, disabledText },
        { "disabled, toggled on and focused", false, true, true, juce::Button::buttonNormal, true, disabledBackground, disabledText },
        { "parent disabled", true, false, false, juce::Button::buttonNormal, false, disabledBackground, disabledText },
        { "parent disabled, toggled on", true, false, true, juce::Button::buttonNormal, true, disabledBackground, disabledText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Declared before the button, so the button is destroyed first and its parent is still
        // there when it detaches itself.
        juce::Component parent;
        parent.setBounds (0, 0, 400, 100);
        auto button = makeButton ("HH");
        parent.addAndMakeVisible (button.get());
        button->setBounds (0, 0, 400, 100);

        parent.setEnabled (c.parentEnabled);
        button->setEnabled (c.enabled);
        button->setToggleState (c.toggled, juce::dontSendNotification);
        // Set after the enablement, because a change of enablement makes a JUCE button work out
        // its state again and would overwrite a forced one.
        button->setState (c.buttonState);

        // There is no window here that could give real keyboard focus, so the callback is called
        // directly.
        if (c.focused)
            button->focusGained (juce::Component::focusChangedDirectly);

        const auto image = snapshot (*button);

        // This point near the left edge and the next near the top edge lie inside the outline and
        // clear of the centred text.
        EXPECT_EQ (describe (image.getPixelAt (6, 50)), describe (c.background));
        EXPECT_EQ (describe (image.getPixelAt (200, 5)), describe (c.background));
        EXPECT_TRUE (containsColour (image, c.text)) << "no pixel in " << describe (c.text);
        // The text colour of the opposite enablement must be absent, so a button that paints both
        // is caught.
        EXPECT_FALSE (containsColour (image, c.text == textColour ? disabledText : textColour));
        // The outline given to the constructor is expected unchanged in each state, disabled
        // included.
        expectOutline (image, outlineColour);
    }
}

TEST_F (KitTextButtonWithIcon, EachStateReadsItsOwnColourIds)
{
    using Ids = juce::TextButtonWithIcon;

    struct Case
    {
        const char* name;
        int backgroundId, textId, outlineId;
        juce::Colour background, text, outline;
    };

    const Case cases[] = {
        { "normal", Ids::buttonColourId, Ids::textColourId, Ids::outlineColourId, juce::Colour (0xff203040), juce::Colour (0xffffffff), juce::Colour (0xff00ff00) },
        { "down", Ids::buttonDownColourId, Ids::textDownColourId, Ids::outlineDownColourId, juce::Colour (0xff402030), juce::Colour (0xffffff00), juce::Colour (0xffff00ff) },
        { "focused", Ids::buttonFocusedColourId, Ids::textFocusedColourId, Ids::outlineFocusedColourId, juce::Colour (0xff304020), juce::Colour (0xff00ffff), juce::Colour (0xffff0000) },
        { "disabled", Ids::buttonDisabledColourId, Ids::textDisabledColourId, Ids::outlineDisabledColourId, juce::Colour (0xff101010), juce::Colour (0xffff8000), juce::Colour (0xff0000ff) },
    };

    // One button serves all the rows, so each pass below has to set the button state, the
    // enablement and the focus again, or the previous row would show through.
    auto button = makeButton ("HH");
    button->setBounds (0, 0, 400, 100);

    // The colours of all four states are in place before the first snapshot, so a state that reads
    // another state's id shows a wrong colour.
    for (const auto& c : cases)
    {
        button->setColour (c.backgroundId, c.background);
        button->setColour (c.textId, c.text);
        button->setColour (c.outlineId, c.outline);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const juce::String state (c.name);

        button->setState (state == "down" ? juce::Button::buttonDown : juce::Button::buttonNormal);
        // Disabled is the last row. For the rows before it the button is already enabled, so this
        // call changes nothing and the state set just above survives.
        button->setEnabled (state != "disabled");

        if (state == "focused")
            button->focusGained (juce::Component::focusChangedDirectly);
        else
            button->focusLost (juce::Component::focusChangedDirectly);

        const auto image = snapshot (*button);
        EXPECT_EQ (describe (image.getPixelAt (6, 50)), describe (c.background));
        EXPECT_TRUE (containsColour (image, c.text)) << "no pixel in " << describe (c.text);
        expectOutline (image, c.outline);
    }
}

TEST_F (KitTextButtonWithIcon, KeepsTheFocusColoursFromFocusGainedUntilFocusLost)
{
    auto button = makeButton ("OK");
    button->setBounds (0, 0, 120, 30);

    // Column 6 of the middle row lies between the outline and the centred text, so it shows plain
    // background.
    EXPECT_EQ (describe (snapshot (*button).getPixelAt (6, 15)), describe (normalBackground));

    button->focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (describe (snapshot (*button).getPixelAt (6, 15)), describe (focusedBackground));

    // Moving the mouse away or releasing it keeps the focus colours.
    button->setState (juce::Button::buttonOver);
    // The two calls imitate the mouse arriving and leaving; neither may clear what focusGained
    // set.
    button->setState (juce::Button::buttonNormal);
    EXPECT_EQ (describe (snapshot (*button).getPixelAt (6, 15)), describe (focusedBackground));

    button->focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (describe (snapshot (*button).getPixelAt (6, 15)), describe (normalBackground));
}

TEST_F (KitTextButtonWithIcon, FontIsSixTenthsOfTheHeightButNeverBelowTwelve)
{
    auto button = makeButton ("Replace");
    auto& lookAndFeel = button->getLookAndFeel();

    // Six tenths of 24 is 14.4. For 10 it would be 6, which is raised to 12, and 20 is the height
    // at which both rules give 12.
    const std::pair<int, float> cases[] = { { 24, 14.4f }, { 10, 12.0f }, { 20, 12.0f }, { 30, 18.0f }, { 100, 60.0f } };

    // The height is an argument, so the button needs no bounds of its own.
    for (const auto& [height, fontHeight] : cases)
        EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (*button, height).getHeight(), fontHeight) << "button height " << height;
}

TEST_F (KitTextButtonWithIcon, ArrowSitsAtTheRightEndAndNarrowsTheTextArea)
{
    // 30 px high: a third is 10 and the margin 3, so the triangle is (110, 10), (90, 10), (100, 20) and
    // the text is centred in (3, 0, 87, 30).
    auto withArrow = makeButton ("I", true);
    withArrow->setBounds (0, 0, 120, 30);
    const auto image = snapshot (*withArrow);

    // These pixels are fully covered, so they match exactly. Pixel (91, 10), for example, spans x
    // 91 to 92 and y 10 to 11, and the slanted left edge has reached just x = 91 at y = 11.
    for (const auto& inside : { juce::Point<int> (100, 10), { 91, 10 }, { 108, 10 }, { 100, 13 }, { 100, 18 } })
        EXPECT_EQ (describe (image.getPixelAt (inside.x, inside.y)), describe (textColour)) << "inside at " << inside.toString();

    // Each of these lies wholly outside. At y = 18 the triangle has narrowed to 98..102, which
    // leaves out columns 95 and 105.
    for (const auto& outside : { juce::Point<int> (89, 10), { 110, 10 }, { 100, 9 }, { 100, 20 }, { 95, 18 }, { 105, 18 } })
        EXPECT_EQ (describe (image.getPixelAt (outside.x, outside.y)), describe (normalBackground)) << "outside at " << outside.toString();

    // The text area starts at 3 and is 87 wide, so its centre is 3 + 43.5 = 46.5. Stopping before
    // column 89 keeps the arrow, which starts at 90, out of the sum.
    EXPECT_NEAR (inkCentre (image, 3, 89), 46.5f, 0.25f);

    auto withoutArrow = makeButton ("I", false);
    withoutArrow->setBounds (0, 0, 120, 30);
    const auto plainImage = snapshot (*withoutArrow);

    EXPECT_EQ (describe (plainImage.getPixelAt (100, 13)), describe (normalBackground));
    // Without an arrow the text is centred in the full 120 px. The columns 3 to 117 are
    // symmetrical about 60, so they do not shift the result.
    EXPECT_NEAR (inkCentre (plainImage, 3, 117), 60.0f, 0.25f);
}

TEST_F (KitTextButtonWithIcon, TellsTheListenerGivenToItsConstructorAboutClicks)
{
    struct CountingListener final : public juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++clicks; }
        int clicks = 0;
    };

    // Declared before the button so that it outlives it.
    CountingListener listener;
    juce::TextButtonWithIcon button ("Go", &listener, false, outlineColour, textColour, normalBackground, focusedBackground, pressedBackground, 0.1f);

    button.triggerClick();
    // triggerClick posts a message instead of calling the listener at once, so the count stays 0
    // until the message loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (listener.clicks, 1);
}

//==============================================================================
TEST_F (KitTextButtonWithIcon, InAWindowShowsPressedWhileHeldAndFocusedAfterTheClickUntilFocusMovesOn)
{
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    juce::Component content;
    content.setBounds (100, 100, 300, 60);
    auto first = makeButton ("First");
    auto second = makeButton ("Second");
    content.addAndMakeVisible (first.get());
    content.addAndMakeVisible (second.get());
    first->setBounds (10, 10, 120, 30);
    second->setBounds (170, 10, 120, 30);

    content.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    content.setVisible (true);
    content.toFront (true);

    auto* peer = content.getPeer();
    // The mouse helper below uses this pointer, so the test stops here if no window was made.
    ASSERT_NE (peer, nullptr);

    const auto sendMouse = [peer] (juce::Point<float> position, juce::ModifierKeys modifiers)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                position,
                                modifiers,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };

    // The content is the window's top-level component, so bounds inside it are also positions in
    // the peer: (10, 10, 120, 30) gives (70, 25).
    const auto firstButtonCentre = first->getBounds().getCentre().toFloat();
    // An event without buttons first brings the pointer over the button; the next one, at the same
    // place with the left button down, is the press.
    sendMouse (firstButtonCentre, {});
    sendMouse (firstButtonCentre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    waitForKeyboardFocus (*first);

    ASSERT_TRUE (first->isDown());
    // The button has been given time to take the focus by now, yet pressed must still win over
    // focused.
    EXPECT_EQ (describe (snapshot (*first).getPixelAt (6, 15)), describe (pressedBackground));

    // The same position without a button held is the release.
    sendMouse (firstButtonCentre, {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    ASSERT_TRUE (first->hasKeyboardFocus (false));
    EXPECT_EQ (describe (snapshot (*first).getPixelAt (6, 15)), describe (focusedBackground));

    // Moving the focus to the other button is what makes the first one lose it; its colours are
    // read again below.
    second->grabKeyboardFocus();
    waitForKeyboardFocus (*second);

    EXPECT_EQ (describe (snapshot (*first).getPixelAt (6, 15)), describe (normalBackground));
    EXPECT_EQ (describe (snapshot (*second).getPixelAt (6, 15)), describe (focusedBackground));

    // Closes the window while the content and both buttons still exist.
    content.removeFromDesktop();
}
