#include "kit/WaveformStrip.h"

#include <gtest/gtest.h>

namespace
{
constexpr int width = 300, height = 40;

juce::Image snapshot (WaveformStrip& strip)
{
    strip.setSize (width, height);
    return strip.createComponentSnapshot (strip.getLocalBounds(), false, 1.0f);
}

bool isColour (juce::Colour pixel, juce::Colour expected)
{
    return std::abs (pixel.getRed() - expected.getRed()) < 12 && std::abs (pixel.getGreen() - expected.getGreen()) < 12
           && std::abs (pixel.getBlue() - expected.getBlue()) < 12;
}

int countColumnsWith (const juce::Image& image, int y, juce::Colour colour, int fromX, int toX)
{
    int count = 0;

    for (int x = fromX; x < toX; ++x)
        count += isColour (image.getPixelAt (x, y), colour) ? 1 : 0;

    return count;
}
} // namespace

TEST (WaveformStripTest, PeaksAreTheLoudestSampleOfEachStretchOverAllChannels)
{
    juce::AudioBuffer<float> audio (2, 100);
    audio.clear();
    audio.setSample (0, 5, 0.5f);
    audio.setSample (1, 7, -0.75f);
    audio.setSample (1, 99, 0.25f);

    const auto peaks = WaveformStrip::computePeaks (audio, 4);
    ASSERT_EQ (peaks.size(), 4u);
    EXPECT_EQ (peaks[0], 0.75f);
    EXPECT_EQ (peaks[1], 0.0f);
    EXPECT_EQ (peaks[2], 0.0f);
    EXPECT_EQ (peaks[3], 0.25f);

    // More columns than frames: every column still looks at a frame of its own stretch.
    EXPECT_EQ (WaveformStrip::computePeaks (audio, 400)[399], 0.25f);
}

TEST (WaveformStripTest, TheShapingsMarksAreDrawnWhereTheirFramesFall)
{
    // 100 frames trimmed at the start and 100 at the end of a 400-frame phrase of full-scale peaks:
    // the strip shows 600 frames, half a pixel each. The crossfade covers the first 40 frames of the
    // phrase, the loop wraps at its end.
    WaveformStrip strip;
    strip.setSize (width, height);
    strip.setPhrase (std::vector<float> (400, 1.0f), 400, 44100.0);

    WaveformStrip::Marks marks;
    marks.trimmedAtStart = 100;
    marks.trimmedAtEnd = 100;
    marks.crossfadeFrames = 40;
    marks.loopFrames = 400;
    strip.setMarks (marks);

    EXPECT_EQ (strip.getXForFrame (0), 50.0f);
    EXPECT_EQ (strip.getXForFrame (400), 250.0f);

    const auto image = snapshot (strip);
    const auto peakColour = strip.findColour (WaveformStrip::textColourId);
    const auto background = strip.findColour (WaveformStrip::backgroundColourId);
    const auto mark = strip.findColour (WaveformStrip::markColourId);

    // The phrase's peaks fill its own stretch at the centre line, and nothing of them lies in the trims.
    EXPECT_EQ (countColumnsWith (image, height / 2, peakColour, 52, 247), 195);
    EXPECT_EQ (countColumnsWith (image, height / 2, peakColour, 0, 49) + countColumnsWith (image, height / 2, peakColour, 252, width), 0);

    // The trimmed stretches are hatched: neither plain background nor peaks, here and there along them.
    const auto hatched = [&] (int fromX, int toX)
    {
        int marked = 0;

        for (int x = fromX; x < toX; ++x)
            marked += isColour (image.getPixelAt (x, 5), background) ? 0 : 1;

        return marked;
    };

    EXPECT_GT (hatched (0, 48), 4);
    EXPECT_GT (hatched (252, width), 4);

    // The loop line at the phrase's end, in the mark colour, over the whole height.
    EXPECT_TRUE (isColour (image.getPixelAt (249, 2), mark));
    EXPECT_TRUE (isColour (image.getPixelAt (249, height - 3), mark));

    // Without marks, the phrase spans the whole strip and nothing is hatched.
    strip.setMarks ({});
    const auto plain = snapshot (strip);
    EXPECT_EQ (countColumnsWith (plain, height / 2, peakColour, 0, width), width);
}
