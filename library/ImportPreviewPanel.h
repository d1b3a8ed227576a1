#pragma once

#include "ImportPreview.h"
#include "kit/WaveformStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    The import question's preview: a button that plays the file as the pedal will get it (converted into
    its format with the shaping the question's fields give, by the import's own conversion), the strip of
    that result with the trims, the crossfade and the loop length drawn on it, and a line that says what
    plays or why it cannot.
*/
class ImportPreviewPanel final : public juce::Component,
                                 private juce::Timer
{
public:
    /** makeRequest fills in what to convert from the question's fields, or fails with the reason. */
    ImportPreviewPanel (ImportPreview& previewToUse, PhrasePlayer& playerToUse, std::function<juce::Result (ImportPreview::Request&)> makeRequest);
    ~ImportPreviewPanel() override;

    /** Whether the preview should loop; asked at each start. */
    std::function<bool()> getLooping;

    /** Plays the preview, or stops it when it plays. */
    void togglePlayback();

    void resized() override;

    juce::String getStatusText() const { return statusLabel.getText(); }

    static constexpr int preferredHeight = 96;

private:
    void timerCallback() override;
    void converted (const TransferOutcome& outcome, const ImportPreview::Request& request);
    bool isPlayingPreview() const;

    ImportPreview& preview;
    PhrasePlayer& player;
    std::function<juce::Result (ImportPreview::Request&)> requestMaker;

    juce::TextButton playButton { "Play as the pedal will get it" };
    WaveformStrip strip;
    juce::Label statusLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImportPreviewPanel)
};
