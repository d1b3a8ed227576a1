/*
 * Plays slots and import previews on the computer and keeps the window's playback controls in step
 * with the player. playSlot plays a cached phrase at once; for a slot not yet read it starts a
 * read job and notes the slot in slotToPlayWhenRead. When that job is over, updatePlaybackControls
 * finds the note and calls playSlot again. playingSlot is the row marked as playing, and -1 means
 * none in both fields. createPlaybackControls has to run first, since the other methods use the
 * player it makes.
 */
#include "ImportPreviewPanel.h"
#include "LibraryComponent.h"

#include "ShapingForm.h"
#include "kit/OutputDeviceChooser.h"
#include "transfer/JobGate.h"
#include "transfer/JobOutcomeTexts.h"
#include "transfer/PhraseCapacity.h"

namespace
{
/** The output chosen in the output dialog, as the device manager describes it. */
const char* const outputSettingsKey = "audioOutput";

const char* const playHelpText = "Plays the slot's phrase on the computer; Space plays and stops the selected slot, L loops it";

juce::String slotName (juce::uint32 slot)
{
    return "Slot " + juce::String (slot);
}
} // namespace

//==============================================================================
void LibraryComponent::createPlaybackControls()
{
    // Null when no output has been saved yet.
    const auto keptOutput = settings.getXmlValue (outputSettingsKey);
    player = std::make_unique<PhrasePlayer> (keptOutput.get(), PhrasePlayer::Opening::fromMessageLoop);
    // The preview is built on the same player, so the player has to be made before it.
    importPreview = std::make_unique<ImportPreview> (*player);
    // A state change that comes before loopToggle is made below does no harm:
    // updatePlaybackControls returns while either is null.
    player->onStateChange = [this]
    {
        updatePlaybackControls();
    };

    loopToggle = std::make_unique<juce::ToggleButton> ("Loop");
    loopToggle->setTitle ("Loop");
    loopToggle->setColour (juce::ToggleButton::textColourId, SlotRowComponent::textColour);
    loopToggle->setColour (juce::ToggleButton::tickColourId, SlotRowComponent::textColour);
    loopToggle->setColour (juce::ToggleButton::tickDisabledColourId, SlotRowComponent::mutedTextColour);
    loopToggle->onClick = [this]
    {
        player->setLooping (loopToggle->getToggleState());
    };
    addAndMakeVisible (loopToggle.get());

    // The ellipsis is not ASCII, so the text has to go through CharPointer_UTF8. The title set
    // next leaves it out.
    outputButton = std::make_unique<juce::TextButton> (juce::String (juce::CharPointer_UTF8 ("Audio output\u2026")));
    outputButton->setTitle ("Audio output");
    outputButton->setHelpText ("Chooses the output that slots and imports play through");
    outputButton->setTooltip (outputButton->getHelpText());
    outputButton->onClick = [this]
    {
        invokeCommand (Command::audioOutput);
    };
    addAndMakeVisible (outputButton.get());
}

void LibraryComponent::togglePlayback()
{
    // A slot still being read counts as playing, so the same key takes it back. The read job
    // itself goes on; with slotToPlayWhenRead at -1 its phrase is just not played at the end.
    if (player->isPlaying() || slotToPlayWhenRead >= 0)
    {
        player->stop();
        playingSlot = -1;
        slotToPlayWhenRead = -1;
        updatePlaybackControls();
        return;
    }

    if (! player->isAvailable())
    {
        statusLabel->setText (player->getUnavailableReason(), juce::dontSendNotification);
        return;
    }

    // Of several selected slots only the first is played, and with none selected nothing happens.
    const auto slots = getSelectedSlots();

    if (! slots.isEmpty())
        playSlot (slots.getFirst());
}

void LibraryComponent::playSlot (juce::uint32 slot)
{
    // The slot number is also the index into rows, so one outside the list has no summary to look
    // at.
    if (! juce::isPositiveAndBelow ((int) slot, rows.size()))
        return;

    const auto& summary = rows.getReference ((int) slot).summary;

    if (summary.state == SlotSummary::State::empty)
    {
        statusLabel->setText (slotName (slot) + " is empty: there is nothing to play", juce::dontSendNotification);
        return;
    }

    const auto cached = phraseCache.getFile (slot);

    // Both have to hold: the row says there is a phrase, and its file is on disk. If either is
    // missing, the slot goes through a new read.
    if (summary.state == SlotSummary::State::phrase && cached.existsAsFile())
    {
        playingSlot = (int) slot;
        // The reason may arrive after the window has gone, so the callback holds a SafePointer and
        // checks it.
        player->playFile (cached, loopToggle->getToggleState(), [safeThis = SafePointer<LibraryComponent> (this), slot] (const juce::String& reason)
                          {
                              if (safeThis != nullptr)
                                  safeThis->statusLabel->setText (slotName (slot) + " cannot be played: " + reason, juce::dontSendNotification);
                          });
        updatePlaybackControls();
        return;
    }

    // Not read yet (or read before its phrase could be kept): read it first, with the job's progress.
    if (jobRunning.load() || JobGate::getInstance().isTaken() || ! formatKnown)
    {
        statusLabel->setText (slotName (slot) + " is not read yet; it can be read and played once the running job has ended", juce::dontSendNotification);
        return;
    }

    // Both are set before the job starts, so the wait is on record from its first update.
    // playingSlot marks the row during the read, while slotToPlayWhenRead keeps its play position
    // at -1.
    slotToPlayWhenRead = (int) slot;
    playingSlot = (int) slot;

    if (! startJob ("Reading " + slotName (slot) + " to play it", [this, slot]
                    {
                        runReadSlot (slot);
                    }))
    {
        // No job will run, so the note is taken back; left in place, the next update would take it
        // for a read that had just ended.
        slotToPlayWhenRead = -1;
        playingSlot = -1;
    }

    updatePlaybackControls();
}

void LibraryComponent::toggleLooping()
{
    // The notification makes the button's onClick run, and that is what passes the new state to
    // the player.
    loopToggle->setToggleState (! loopToggle->getToggleState(), juce::sendNotificationSync);
}

void LibraryComponent::showOutputChooser()
{
    OutputDeviceChooser::showInDialog (player->getDeviceManager(), this, [safeThis = SafePointer<LibraryComponent> (this)]
                                       {
                                           if (safeThis == nullptr)
                                               return;

                                           // With no state to keep, the old entry is removed, so
                                           // createPlaybackControls does not bring back an output
                                           // that is no longer chosen.
                                           if (const auto state = safeThis->player->createOutputState())
                                               safeThis->settings.setValue (outputSettingsKey, state.get());
                                           else
                                               safeThis->settings.removeValue (outputSettingsKey);

                                           safeThis->settings.saveIfNeeded();
                                           safeThis->updatePlaybackControls();
                                       });
}

void LibraryComponent::updatePlaybackControls()
{
    if (player == nullptr || loopToggle == nullptr)
        return;

    // A slot read to be played: it plays once its phrase is kept, or not at all when the read failed.
    if (slotToPlayWhenRead >= 0 && ! jobRunning.load())
    {
        const auto slot = (juce::uint32) slotToPlayWhenRead;
        // Cleared before playSlot is called, because playSlot calls this method again: with the
        // note still set, the two would call each other without end.
        slotToPlayWhenRead = -1;
        playingSlot = -1;

        if (phraseCache.getFile (slot).existsAsFile())
            playSlot (slot);
    }

    // Playback that ended by itself is noticed here. A slot still waiting for its read keeps its
    // mark, although the player is silent.
    if (slotToPlayWhenRead < 0 && ! player->isPlaying())
        playingSlot = -1;

    const auto available = player->isAvailable();
    const auto helpText = available ? juce::String (playHelpText) : player->getUnavailableReason();

    loopToggle->setEnabled (available);
    loopToggle->setHelpText (available ? "Plays the phrase over and over, as the pedal loops it (L)" : helpText);
    loopToggle->setTooltip (loopToggle->getHelpText());

    for (int row = 0; row < rows.size(); ++row)
    {
        // The list has components only for rows in view; the others give null and are passed over.
        if (auto* rowComponent = dynamic_cast<SlotRowComponent*> (slotList->getComponentForRowNumber (row)))
        {
            const auto& summary = rows.getReference (row).summary;
            const auto isPlaying = (int) rows.getReference (row).slot == playingSlot;
            // The share of the phrase already played: position 22050 of 88200 frames gives 0.25.
            // It is -1 when the row is not playing, is still being read, or has no frames to
            // divide by.
            const auto fraction = isPlaying && summary.numFrames > 0 && slotToPlayWhenRead < 0
                                      ? (float) player->getPlayPosition() / (float) summary.numFrames
                                      : -1.0f;
            rowComponent->setPlayback (isPlaying, fraction, available, helpText);
        }
    }
}

juce::Component* LibraryComponent::createImportPreviewPanel (juce::AlertWindow& window, const juce::File& source)
{
    const auto format = wavInfo;
    const auto sizeLimit = getPhraseSizeLimit ((int) wavInfo.bitsPerSample, wavInfo.maxSamples);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (&window);

    // The component owns the panel and the caller gets a plain pointer to it; another call
    // destroys the panel of the call before. Format and size limit are copied when the panel is
    // made.
    importPreviewPanel = std::make_unique<ImportPreviewPanel> (*importPreview, *player, [safeWindow, source, format, sizeLimit] (ImportPreview::Request& request) -> juce::Result
                                                               {
                                                                   if (safeWindow == nullptr)
                                                                       return juce::Result::fail ("The import's window is closed");

                                                                   // Shaping starts at its defaults and is then filled
                                                                   // from the window's fields as they stand at this
                                                                   // moment, so each request follows the latest
                                                                   // entries. An entry that cannot be read comes back
                                                                   // as the failed result.
                                                                   request = { source, format, sizeLimit, {} };
                                                                   return ShapingForm::readFields (*safeWindow, request.shaping);
                                                               });
    importPreviewPanel->getLooping = [this]
    {
        return loopToggle->getToggleState();
    };
    return importPreviewPanel.get();
}
