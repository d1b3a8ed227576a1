/*
 * Lets the user hear an import before it is sent, with a play button, a waveform strip and a
 * status line. A click has requestMaker fill in a request and passes it to the preview, whose
 * callback leads to converted, which fills the strip and the status. Meanwhile a timer polls the
 * player to move the play position, and resets the button once nothing plays or converts.
 */
#include "ImportPreviewPanel.h"

#include "transfer/JobOutcomeTexts.h"

#include <cmath>

ImportPreviewPanel::ImportPreviewPanel (ImportPreview& previewToUse, PhrasePlayer& playerToUse, std::function<juce::Result (ImportPreview::Request&)> makeRequest)
    : preview (previewToUse)
    , player (playerToUse)
    , requestMaker (std::move (makeRequest))
{
    playButton.setTitle ("Play the import");
    playButton.onClick = [this]
    {
        togglePlayback();
    };
    addAndMakeVisible (playButton);

    strip.setTitle ("The import as the pedal will get it");
    addAndMakeVisible (strip);

    statusLabel.setFont (juce::Font (13.0f));
    addAndMakeVisible (statusLabel);

    if (player.isAvailable())
    {
        playButton.setHelpText ("Converts the file as the import will, with the shaping above, and plays the result");
        statusLabel.setText ("Play to hear the import before it is sent", juce::dontSendNotification);
    }
    else
    {
        playButton.setEnabled (false);
        playButton.setHelpText (player.getUnavailableReason());
        statusLabel.setText (player.getUnavailableReason(), juce::dontSendNotification);
    }

    // Set after both branches, so that the tooltip shows whichever help text was chosen.
    playButton.setTooltip (playButton.getHelpText());
    setSize (420, preferredHeight);
}

ImportPreviewPanel::~ImportPreviewPanel()
{
    stopTimer();

    // The preview plays only while its question is open.
    if (isPlayingPreview())
        player.stop();
}

bool ImportPreviewPanel::isPlayingPreview() const
{
    // A phrase given decoded, not a slot's file: the preview's.
    return player.isPlaying() && player.getPlayingFile() == juce::File();
}

// The button's text is the state: "Stop" here must stay the same as the text set further down, or
// a second click would start again instead of stopping.
void ImportPreviewPanel::togglePlayback()
{
    if (playButton.getButtonText() == "Stop")
    {
        player.stop();
        playButton.setButtonText ("Play as the pedal will get it");
        return;
    }

    ImportPreview::Request request;

    if (const auto made = requestMaker (request); made.failed())
    {
        statusLabel.setText ("Cannot play: " + made.getErrorMessage(), juce::dontSendNotification);
        return;
    }

    // Text and button change before preview.play, because a kept conversion calls converted before
    // that call returns; set afterwards, they would overwrite its result.
    statusLabel.setText ("Converting as the import will...", juce::dontSendNotification);
    playButton.setButtonText ("Stop");
    // The panel may be closed while the conversion runs. The request is captured by copy, so the
    // marks are worked out from the shaping that was converted, even if the settings change
    // meanwhile.
    juce::Component::SafePointer<ImportPreviewPanel> safeThis (this);

    preview.play (request, getLooping != nullptr && getLooping(), [safeThis, request] (const TransferOutcome& outcome)
                  {
                      if (safeThis != nullptr)
                          safeThis->converted (outcome, request);
                  });
    startTimerHz (30);
}

void ImportPreviewPanel::converted (const TransferOutcome& outcome, const ImportPreview::Request& request)
{
    if (! outcome.succeeded())
    {
        playButton.setButtonText ("Play as the pedal will get it");
        statusLabel.setText ("Cannot play: " + JobOutcomeTexts::forImport (outcome, request.source.getFullPathName()).status, juce::dontSendNotification);
        return;
    }

    const auto& shaping = request.shaping;
    // On success the preview has stored the new conversion before calling back, so the phrase is
    // not null here.
    const auto phrase = preview.getPhrase();
    const auto result = preview.getShapingResult();
    const auto rate = phrase->getSampleRate();

    WaveformStrip::Marks marks;
    marks.trimmedAtStart = result.trimmedAtStart;
    marks.trimmedAtEnd = result.trimmedAtEnd;
    marks.crossfadeFrames = (juce::int64) std::llround (shaping.crossfadeMilliseconds * rate / 1000.0);

    if (shaping.length)
    {
        // Bars times beats gives the beats, and 60 / BPM the seconds of one: 2 bars of 4 beats at
        // 96 BPM last 5 s, or 220500 frames at 44100 Hz.
        marks.loopFrames = (juce::int64) std::llround (shaping.length->bars * shaping.length->beatsPerBar * 60.0 / shaping.length->beatsPerMinute * rate);
        marks.loopLabel = juce::String (shaping.length->bars) + " bars at " + juce::String (shaping.length->beatsPerMinute) + " BPM";
    }

    // One peak per pixel of the strip's full width; a strip without width still gets one column.
    strip.setPhrase (WaveformStrip::computePeaks (phrase->getSamples(), juce::jmax (1, strip.getWidth())), phrase->getNumFrames(), rate);
    strip.setMarks (marks);

    auto text = juce::String (phrase->getLengthInSeconds(), 3) + " s, " + juce::String (juce::roundToInt (rate)) + " Hz, "
                + juce::String (phrase->getNumChannels()) + " channel(s), as the pedal will get it";

    if (result.trimmedAtStart > 0 || result.trimmedAtEnd > 0)
        text << "; trimmed " << juce::String (result.trimmedAtStart / rate, 3) << " s and " << juce::String (result.trimmedAtEnd / rate, 3) << " s";

    if (result.gainDecibels != 0.0)
        text << "; gain " << juce::String (result.gainDecibels, 2) << " dB";

    statusLabel.setText (text, juce::dontSendNotification);
}

void ImportPreviewPanel::timerCallback()
{
    const auto playingPreview = isPlayingPreview();

    // Nothing plays during a conversion, so without the second test the first tick would reset the
    // button and stop the timer before the result arrives.
    if (! playingPreview && ! preview.isConverting())
    {
        playButton.setButtonText ("Play as the pedal will get it");
        strip.setPlayPosition (-1);
        stopTimer();
        return;
    }

    strip.setPlayPosition (playingPreview ? (juce::int64) player.getPlayPosition() : -1);
}

void ImportPreviewPanel::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop (28);
    playButton.setBounds (top.removeFromLeft (220));
    statusLabel.setBounds (area.removeFromBottom (20));
    area.removeFromTop (4);
    // The strip takes what the rows above and below leave, so it comes last: a height of 100 gives
    // it 100 - 28 - 20 - 4 = 48 pixels.
    strip.setBounds (area);
}
