/*
 * Draws one slot as a row of fixed columns with a stretching peak strip between them, and passes
 * presses, drags and play clicks to the owner's callbacks with the row number it was last given.
 * update stores the data that paint and describe read later. setPlayback adds the playing state
 * but takes the slot's number and state from the stored row, so it belongs after update. paint and
 * getPlayButtonArea each cut the same columns from the same inset, so a change to one layout has
 * to be made in the other.
 */
#include "SlotRowComponent.h"

#include "transfer/PhraseCapacity.h"

const juce::Colour SlotRowComponent::textColour (0xff081b39);
const juce::Colour SlotRowComponent::mutedTextColour (0xff6b7785);
const juce::Colour SlotRowComponent::accentColour (0xff42a2c8);

namespace
{
const juce::Colour selectedColour (0xffd6eef8);
const juce::Colour alternateColour (0xfff6f7f8);
const juce::Colour stripTrackColour (0xffe6e8ea);
const juce::Colour fillColour (0xff26c5ff);

constexpr int slotNameWidth = 70;
constexpr int stateWidth = 96;
constexpr int sizeWidth = 86;
constexpr int replacedWidth = 190;
constexpr int fillBarHeight = 4;
constexpr int playButtonWidth = 54;
} // namespace

SlotRowComponent::SlotRowComponent()
{
    setTitle ("Slot");
    setWantsKeyboardFocus (false);

    // Space plays the selected slot: the button itself takes no focus away from the list.
    playButton.setButtonText ("Play");
    playButton.setWantsKeyboardFocus (false);
    playButton.setMouseClickGrabsKeyboardFocus (false);
    playButton.onClick = [this]
    {
        // The number is read at the click, not when the row is built, so a row given new data
        // through update reports its current number.
        if (onPlayClicked)
            onPlayClicked (rowNumber);
    };
    addAndMakeVisible (playButton);
}

void SlotRowComponent::setPlayback (bool isPlaying, float fraction, bool canPlay, const juce::String& helpText)
{
    // Compared before the fields are overwritten; otherwise a change could not be seen and the
    // play position would not be redrawn.
    if (isPlaying != playing || fraction != playedFraction)
        repaint();

    playing = isPlaying;
    playedFraction = fraction;
    playButton.setButtonText (playing ? "Stop" : "Play");
    playButton.setTitle ((playing ? "Stop slot " : "Play slot ") + juce::String (row.slot));
    playButton.setEnabled (canPlay && row.summary.state != SlotSummary::State::empty);
    playButton.setHelpText (helpText);
    playButton.setTooltip (helpText);
}

juce::Rectangle<int> SlotRowComponent::getPlayButtonArea() const
{
    // The button's column starts 12 + 70 + 96 + 86 = 264 pixels from the left edge, just where
    // paint leaves 54 pixels free.
    auto area = getLocalBounds().reduced (12, 6);
    area.removeFromLeft (slotNameWidth + stateWidth + sizeWidth);
    return area.removeFromLeft (playButtonWidth).withSizeKeepingCentre (playButtonWidth, 26);
}

void SlotRowComponent::resized()
{
    playButton.setBounds (getPlayButtonArea());
}

void SlotRowComponent::update (int newRowNumber, const Row& rowToShow, juce::int64 slotCapacityBytes, bool isSelected, bool isDropTarget)
{
    rowNumber = newRowNumber;
    row = rowToShow;
    capacityBytes = slotCapacityBytes;
    selected = isSelected;
    dropTarget = isDropTarget;
    setTitle ("Slot " + juce::String (row.slot));
    setDescription (describe());
    repaint();
}

juce::String SlotRowComponent::describe() const
{
    auto text = "Slot " + juce::String (row.slot) + ": " + row.summary.describeState();

    if (row.summary.state == SlotSummary::State::phrase)
        text << ", " << formatFileSize ((double) row.summary.numBytes);

    // A default Time marks a slot without a snapshot, here and in paint.
    if (row.replacedOn != juce::Time())
        text << ", replaced on " << row.replacedOn.formatted ("%Y-%m-%d %H:%M");

    return text;
}

void SlotRowComponent::paint (juce::Graphics& g)
{
    g.fillAll (selected ? selectedColour : ((rowNumber % 2) != 0 ? alternateColour : juce::Colours::white));

    if (dropTarget)
    {
        g.setColour (accentColour);
        g.drawRect (getLocalBounds(), 2);
    }

    auto area = getLocalBounds().reduced (12, 6);
    const auto& summary = row.summary;

    g.setColour (textColour);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText ("Slot " + juce::String (row.slot), area.removeFromLeft (slotNameWidth), juce::Justification::centredLeft);

    g.setFont (juce::Font (15.0f));
    g.setColour (summary.state == SlotSummary::State::phrase ? textColour : mutedTextColour);
    g.drawText (summary.describeState(), area.removeFromLeft (stateWidth), juce::Justification::centredLeft);

    g.setColour (textColour);
    g.drawText (summary.state == SlotSummary::State::phrase ? formatFileSize ((double) summary.numBytes) : juce::String(),
                area.removeFromLeft (sizeWidth),
                juce::Justification::centredLeft);

    area.removeFromLeft (playButtonWidth);
    // The right-hand columns are cut before the strip, which gets what is left. In a row 760
    // pixels wide that is 736 after the inset, 430 after the left columns and the button, 204
    // after the date and the controls, and 192 after the strip's own margins.
    auto replacedArea = area.removeFromRight (replacedWidth);
    area.removeFromRight (controlsWidth);

    if (row.replacedOn != juce::Time())
    {
        g.setColour (mutedTextColour);
        g.setFont (juce::Font (13.0f));
        g.drawText ("replaced on " + row.replacedOn.formatted ("%Y-%m-%d %H:%M"), replacedArea.withTrimmedLeft (10), juce::Justification::centredRight);
    }

    auto stripArea = area.reduced (6, 0);
    auto fillArea = stripArea.removeFromBottom (fillBarHeight);
    stripArea.removeFromBottom (2);

    g.setColour (stripTrackColour);
    g.fillRoundedRectangle (fillArea.toFloat(), 2.0f);

    // A capacity of 0 gives an empty bar instead of a division by zero, and a phrase larger than
    // the capacity gives a full one.
    const auto fillFraction = capacityBytes > 0 ? juce::jlimit (0.0, 1.0, (double) summary.numBytes / (double) capacityBytes) : 0.0;

    if (summary.state == SlotSummary::State::phrase && fillFraction > 0.0)
    {
        g.setColour (fillColour);
        g.fillRoundedRectangle (fillArea.toFloat().withWidth (juce::jmax (2.0f, (float) (fillArea.getWidth() * fillFraction))), 2.0f);
    }

    // Without peaks the row ends here, so the play position is not drawn either.
    if (summary.peaks.empty() || stripArea.getWidth() <= 0)
        return;

    const auto centreY = (float) stripArea.getCentreY();
    const auto halfHeight = (float) stripArea.getHeight() * 0.5f;
    const auto numColumns = (int) summary.peaks.size();
    const auto numPixels = stripArea.getWidth();

    g.setColour (accentColour);

    for (int pixel = 0; pixel < numPixels; ++pixel)
    {
        // Each pixel shows the loudest of the columns it covers, so a brief peak is not lost. With
        // 300 columns on 200 pixels, pixel 0 takes column 0 and pixel 1 takes columns 1 and 2.
        // With fewer columns than pixels the range would be empty at times; the minimum of one
        // column makes neighbouring pixels share it.
        const auto firstColumn = pixel * numColumns / numPixels;
        const auto endColumn = juce::jmax (firstColumn + 1, (pixel + 1) * numColumns / numPixels);
        juce::uint8 level = 0;

        for (int column = firstColumn; column < endColumn && column < numColumns; ++column)
            level = juce::jmax (level, summary.peaks[(size_t) column]);

        // Level 255 reaches the strip's full height; the minimum of half a pixel each way keeps a
        // thin line through silence.
        const auto extent = juce::jmax (0.5f, halfHeight * (float) level / 255.0f);
        g.fillRect ((float) (stripArea.getX() + pixel), centreY - extent, 1.0f, extent * 2.0f);
    }

    if (playing && playedFraction >= 0.0f)
    {
        g.setColour (textColour);
        g.fillRect ((float) stripArea.getX() + (float) stripArea.getWidth() * juce::jlimit (0.0f, 1.0f, playedFraction), (float) stripArea.getY(), 2.0f, (float) stripArea.getHeight());
    }
}

void SlotRowComponent::mouseDown (const juce::MouseEvent& event)
{
    dragStarted = false;

    if (onPressed)
        onPressed (rowNumber, event);
}

void SlotRowComponent::mouseDrag (const juce::MouseEvent& event)
{
    // Movement under 8 pixels still counts as a click, and the flag lets one press start at most
    // one drag.
    if (dragStarted || event.mods.isPopupMenu() || event.getDistanceFromDragStart() < 8)
        return;

    dragStarted = true;

    if (onDraggedOut)
        onDraggedOut (rowNumber);
}

void SlotRowComponent::mouseUp (const juce::MouseEvent& event)
{
    // A press that became a drag gets no release call, so the owner hears either onDraggedOut or
    // onReleased after onPressed.
    if (! dragStarted && onReleased)
        onReleased (rowNumber, event);
}

std::unique_ptr<juce::AccessibilityHandler> SlotRowComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::listItem);
}
