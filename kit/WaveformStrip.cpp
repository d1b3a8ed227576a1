/*
 * Reduces audio to a row of peaks and paints them as bars, together with marks for trims,
 * crossfade, loop and play position. computePeaks is static, so a caller runs it first and hands
 * the result to setPhrase. The setters store values and request a repaint; paint draws from that
 * state alone. getXForFrame places the marks on a scale that depends on phrase and marks together,
 * so both must describe the same audio.
 */
#include "WaveformStrip.h"

#include <algorithm>
#include <cmath>

WaveformStrip::WaveformStrip()
{
    setColour (backgroundColourId, juce::Colour (0xff1d1f22));
    setColour (textColourId, juce::Colour (0xff26c5ff));
    setColour (markColourId, juce::Colour (0xffffb13b));
}

std::vector<float> WaveformStrip::computePeaks (const juce::AudioBuffer<float>& audio, int numColumns)
{
    std::vector<float> columns ((size_t) juce::jmax (0, numColumns), 0.0f);
    const auto length = audio.getNumSamples();

    // A column reads at least one sample, which an empty buffer does not have.
    if (length == 0)
        return columns;

    for (int column = 0; column < numColumns; ++column)
    {
        // The product needs 64 bits: 1000 columns over 3,000,000 samples exceed an int. Ten
        // samples in four columns start at 0, 2, 5 and 7, without gaps. With more columns than
        // samples, neighbours share a sample.
        const auto start = (int) ((juce::int64) column * length / numColumns);
        const auto end = juce::jmax (start + 1, (int) ((juce::int64) (column + 1) * length / numColumns));

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            columns[(size_t) column] = juce::jmax (columns[(size_t) column], audio.getMagnitude (channel, start, juce::jmin (end, length) - start));
    }

    return columns;
}

void WaveformStrip::setPhrase (std::vector<float> peaksToShow, juce::int64 numFramesShown, double sampleRateShown)
{
    peaks = std::move (peaksToShow);
    numFrames = numFramesShown;
    sampleRate = sampleRateShown;
    repaint();
}

void WaveformStrip::setMarks (const Marks& marksToShow)
{
    marks = marksToShow;
    repaint();
}

void WaveformStrip::setPlayPosition (juce::int64 frame)
{
    if (frame != playPosition)
    {
        playPosition = frame;
        repaint();
    }
}

// At 400 pixels wide, an 800-frame phrase with 100 frames trimmed at either end shows 1000 frames:
// frame 0 lands at 40, frame 800 at 360. A loop longer than the phrase widens the scale so that
// its line still fits. The minimum of 1 avoids a division by zero.
float WaveformStrip::getXForFrame (juce::int64 frame) const
{
    // The trimmed stretches are drawn beyond the phrase's own ends, to the same scale.
    const auto shownFrames = juce::jmax ((juce::int64) 1, marks.trimmedAtStart + juce::jmax (numFrames, marks.loopFrames) + marks.trimmedAtEnd);
    return (float) getWidth() * (float) (marks.trimmedAtStart + frame) / (float) shownFrames;
}

void WaveformStrip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (backgroundColourId));
    g.fillRect (bounds);

    const auto markColour = findColour (markColourId);
    const auto startX = getXForFrame (0), endX = getXForFrame (numFrames);

    // The trimmed stretches: hatched, as audio that is no longer there.
    g.setColour (markColour.withAlpha (0.35f));
    const auto endOfShaped = getXForFrame (juce::jmax (numFrames, marks.loopFrames));

    for (const auto& trimmed : { juce::Range<float> (0.0f, marks.trimmedAtStart > 0 ? startX : 0.0f),
                                 juce::Range<float> (endOfShaped, marks.trimmedAtEnd > 0 ? bounds.getRight() : endOfShaped) })
    {
        if (trimmed.isEmpty())
            continue;

        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<float> (trimmed.getStart(), 0.0f, trimmed.getLength(), bounds.getHeight()).getSmallestIntegerContainer());

        // The lines lean right by the strip's height, so the first starts that far left of the
        // stretch; otherwise its upper left corner would stay bare.
        for (auto x = trimmed.getStart() - bounds.getHeight(); x < trimmed.getEnd(); x += 6.0f)
            g.drawLine (x, bounds.getBottom(), x + bounds.getHeight(), 0.0f, 1.0f);
    }

    // The crossfade: the stretch at the start where the phrase's end is mixed in.
    if (marks.crossfadeFrames > 0)
    {
        g.setColour (markColour.withAlpha (0.25f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (startX, 0.0f, getXForFrame (marks.crossfadeFrames), bounds.getHeight()));
    }

    if (! peaks.empty() && endX > startX)
    {
        // One bar per pixel, the loudest of the peaks that fall on it, so that bars never blur together.
        g.setColour (findColour (textColourId));
        const auto centre = bounds.getCentreY();
        const auto peaksPerPixel = (double) peaks.size() / (double) (endX - startX);

        for (auto x = (int) std::ceil (startX); x < (int) std::ceil (endX); ++x)
        {
            // With 200 peaks over 100 pixels and startX 0, pixel 10 takes peaks 20 and 21; with 50
            // peaks, pixels 10 and 11 both take peak 5. The limits keep at least one peak in the
            // range, as max_element needs.
            const auto first = juce::jlimit ((size_t) 0, peaks.size() - 1, (size_t) ((x - startX) * peaksPerPixel));
            const auto last = juce::jlimit (first + 1, peaks.size(), (size_t) std::ceil ((x + 1 - startX) * peaksPerPixel));
            const auto peak = *std::max_element (peaks.begin() + (std::ptrdiff_t) first, peaks.begin() + (std::ptrdiff_t) last);
            // Silence still draws a line two pixels high.
            const auto halfHeight = juce::jmax (1, juce::roundToInt (peak * (bounds.getHeight() / 2.0f - 1.0f)));
            g.fillRect (x, juce::roundToInt (centre) - halfHeight, 1, 2 * halfHeight);
        }
    }

    if (marks.loopFrames > 0)
    {
        // Pulled in by a pixel at the right edge, so that the two-pixel line stays whole.
        const auto loopX = juce::jmin (getXForFrame (marks.loopFrames), bounds.getRight() - 1.0f);
        g.setColour (markColour);
        g.fillRect (loopX - 1.0f, 0.0f, 2.0f, bounds.getHeight());
        g.setFont (11.0f);
        g.drawText (marks.loopLabel, juce::Rectangle<float> (startX + 2.0f, 1.0f, juce::jmax (0.0f, loopX - startX - 5.0f), 12.0f), juce::Justification::centredRight);
    }

    if (playPosition >= 0)
    {
        g.setColour (juce::Colours::white);
        g.fillRect (getXForFrame (playPosition), 0.0f, 1.0f, bounds.getHeight());
    }
}
