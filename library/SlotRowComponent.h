#pragma once

#include "transfer/SlotSummary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    One row of the library's slot list: "Slot N", its state, its size, a bar of how much of the slot's
    capacity the phrase fills, the phrase's peak strip once read, and "replaced on <date>" when the
    snapshot store holds a phrase an import replaced.

    The row is drawn from its Row, which the list sets; a press selects through the list, and a drag
    that leaves the row asks for the slot's phrase to be dragged out. The strip's right end leaves room
    (controlsWidth) for controls of the row's own.
*/
class SlotRowComponent final : public juce::Component
{
public:
    struct Row
    {
        juce::uint32 slot = 0;
        SlotSummary summary;

        /** The time of the slot's newest snapshot; a null time when it has none. */
        juce::Time replacedOn;
    };

    SlotRowComponent();

    void update (int rowNumber, const Row& rowToShow, juce::int64 slotCapacityBytes, bool isSelected, bool isDropTarget);

    /** The play button's state: whether this slot plays, where (0 to 1 of the phrase, or -1 for no
        play position), and whether playback can be had at all (helpText then says why not). */
    void setPlayback (bool isPlaying, float playedFraction, bool canPlay, const juce::String& helpText);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** The row's texts as a screen reader reads them. */
    juce::String describe() const;

    std::function<void (int rowNumber, const juce::MouseEvent&)> onPressed;
    std::function<void (int rowNumber, const juce::MouseEvent&)> onReleased;
    std::function<void (int rowNumber)> onDraggedOut;
    std::function<void (int rowNumber)> onPlayClicked;

    static constexpr int rowHeight = 54;

    /** The room kept between the strip and the snapshot's date for the row's own controls. */
    static constexpr int controlsWidth = 36;

    /** The row's colours, shared with the list around it. */
    static const juce::Colour textColour;
    static const juce::Colour mutedTextColour;
    static const juce::Colour accentColour;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Rectangle<int> getPlayButtonArea() const;

    juce::TextButton playButton;
    bool playing = false;
    float playedFraction = -1.0f;

    int rowNumber = -1;
    Row row;
    juce::int64 capacityBytes = 0;
    bool selected = false;
    bool dropTarget = false;
    bool dragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotRowComponent)
};
