#include "KitTestSupport.h"
#include "kit/ProgressLabel.h"

namespace
{
const juce::Colour trackColour (0xff333333);
const juce::Colour barColour (0xff3af3fa);
const juce::Colour errorColour (0xffff0000);

juce::Image paintProgress (const juce::String& text, int width, int height)
{
    juce::ProgressLabel label;
    label.setBounds (0, 0, width, height);
    label.setText (text, juce::dontSendNotification);
    return label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** The length of the bar: pixels of the middle row whose colour is nearer to the bar than to the track. */
int measureBar (const juce::Image& image, juce::Colour bar)
{
    const auto y = image.getHeight() / 2;
    int length = 0;

    for (int x = 0; x < image.getWidth(); ++x)
    {
        const auto pixel = image.getPixelAt (x, y);

        if (pixel.getAlpha() > 0 && distance (pixel, bar) < distance (pixel, trackColour))
            ++length;
    }

    return length;
}
} // namespace

class KitProgressLabel : public SystemTypefaceTest
{
};

//==============================================================================
TEST_F (KitProgressLabel, DrawsItsTextAsABarOverTheTrack)
{
    struct Case
    {
        const char* text;
        int width;
        int expectedBar;
        juce::Colour expectedColour;
    };

    const Case cases[] = {
        { "37.500000", 310, 116, barColour }, // 116.25 is cut, not rounded
        { "12.5%", 310, 38, barColour }, // 38.75: the leading number counts, the rest of the text is ignored
        { "50.000000", 300, 150, barColour },
        { "100.000000", 310, 310, barColour },
        { "250", 310, 310, barColour }, // above 100 stays full
        { "-1", 310, 310, errorColour }, // a failure shows a full bar in the error colour
        { "-0.5", 310, 310, errorColour },
        { "0.000000", 310, 0, errorColour },
        { "", 310, 0, errorColour },
        { "done", 310, 0, errorColour },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("text \"") + c.text + "\", width " + std::to_string (c.width));

        const auto image = paintProgress (c.text, c.width, 8);
        const auto middle = image.getHeight() / 2;

        EXPECT_EQ (measureBar (image, c.expectedColour), c.expectedBar);

        // Whatever the value, no pixel of the row takes the colour that was not chosen.
        const auto otherColour = c.expectedColour == barColour ? errorColour : barColour;
        EXPECT_EQ (measureBar (image, otherColour), 0);

        if (c.expectedBar > 0)
        {
            EXPECT_EQ (describe (image.getPixelAt (c.expectedBar / 2, middle)), describe (c.expectedColour));
        }

        if (c.expectedBar < c.width)
        {
            EXPECT_EQ (describe (image.getPixelAt (c.width - 8, middle)), describe (trackColour));
        }
    }
}

TEST_F (KitProgressLabel, LeavesTheCornersOutsideTheRoundedTrackUnpainted)
{
    for (const int height : { 6, 7, 8 })
    {
        SCOPED_TRACE ("height " + std::to_string (height));
        const auto image = paintProgress ("50", 300, height);

        // Only a trace of anti-aliasing reaches the outermost corner pixels.
        EXPECT_LE (image.getPixelAt (0, 0).getAlpha(), 16);
        EXPECT_LE (image.getPixelAt (299, height - 1).getAlpha(), 16);
    }

    // The corner size is half the height in whole pixels: 3 for 7 pixels, which leaves the track a
    // straight end on row 3. A corner of 3.5 would round that row off too.
    const auto sevenHigh = paintProgress ("0", 300, 7);
    EXPECT_GE (sevenHigh.getPixelAt (0, 3).getAlpha(), 250);
    EXPECT_GE (sevenHigh.getPixelAt (299, 3).getAlpha(), 250);
    EXPECT_LT (sevenHigh.getPixelAt (0, 2).getAlpha(), 240);

    const auto sixHigh = paintProgress ("0", 300, 6);
    EXPECT_LT (sixHigh.getPixelAt (0, 2).getAlpha(), 240);
    EXPECT_LT (sixHigh.getPixelAt (0, 3).getAlpha(), 240);
}

TEST_F (KitProgressLabel, NeverDrawsTheTextItself)
{
    juce::ProgressLabel label;
    label.setBounds (0, 0, 300, 30);
    label.setFont (juce::Font (24.0f));
    label.setJustificationType (juce::Justification::centred);
    label.setText ("10", juce::dontSendNotification);

    const auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);

    // The bar ends at 30 px; everything between it and the right-hand corner is plain track.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 45; x < 285; ++x)
            ASSERT_EQ (describe (image.getPixelAt (x, y)), describe (trackColour)) << "at " << x << ", " << y;
}

TEST_F (KitProgressLabel, FollowsTheOwnersColours)
{
    juce::ProgressLabel label;
    label.setBounds (0, 0, 200, 8);
    label.setColour (juce::Label::backgroundColourId, juce::Colours::white);
    label.setColour (juce::Label::textColourId, juce::Colours::green);
    label.setText ("50", juce::dontSendNotification);

    auto image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (describe (image.getPixelAt (50, 4)), describe (juce::Colours::green));
    EXPECT_EQ (describe (image.getPixelAt (150, 4)), describe (juce::Colours::white));

    label.setColour (juce::TextEditor::highlightColourId, juce::Colours::orange);
    label.setText ("-3", juce::dontSendNotification);

    image = label.createComponentSnapshot (label.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (describe (image.getPixelAt (150, 4)), describe (juce::Colours::orange));
}
