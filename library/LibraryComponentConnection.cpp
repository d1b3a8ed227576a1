/*
 * Keeps the library view in step with the pedal that is plugged in. A device change only sets a
 * flag; poll, which has to be called repeatedly, starts a list reading, takes its result, has the
 * chosen pedal queried and puts the answer on screen. A new or changed format rebuilds the rows so
 * that a row's index equals its slot number, which slot updates and the dialogs rely on when they
 * index rows. Texts and slot updates are handed over under stateLock, flags and progress by atomic
 * exchange.
 */
#include "LibraryComponent.h"

#include "transfer/ConnectionTexts.h"
#include "transfer/JobGate.h"
#include "transfer/PhraseCapacity.h"
#include "usb/PedalAccess.h"

namespace
{
// A faulty pedal may claim billions of slots; no real looper comes near this many.
constexpr juce::uint32 maxListedSlots = 1000;
} // namespace

//==============================================================================
void LibraryComponent::usbDeviceChanged (int)
{
    // Raises the flag and leaves the reading to poll, so several changes before the next poll lead
    // to a single reading.
    deviceListChanged = true;
}

void LibraryComponent::poll()
{
    applySlotUpdates();

    juce::String newStatus;

    {
        const juce::ScopedLock lock (stateLock);
        // Swapping takes the text and empties statusText in one step, so a message is shown once
        // and the lock is released before the label is touched.
        newStatus.swapWith (statusText);
    }

    if (newStatus.isNotEmpty())
        statusLabel->setText (newStatus, juce::dontSendNotification);

    // -2 stands for no news and is put back as the value is taken. A value from 0 up shows the
    // label; one between -2 and 0, such as -1, hides it.
    const auto newProgress = progress.exchange (-2.0f);

    if (newProgress > -2.0f)
    {
        progressLabel->setVisible (newProgress >= 0.0f);
        progressLabel->setText (juce::String::formatted ("%f", (double) newProgress), juce::dontSendNotification);
    }

    if (listReading)
        applyDeviceList();

    // While a reading runs, the short circuit leaves the flag set, so a change that arrives
    // meanwhile gets a reading of its own afterwards. Exchanging the flag first would lose that
    // change.
    if (! listReading && deviceListChanged.exchange (false))
    {
        listReading = true;
        listReader.startReading (usbManager->getContext(), usbManager->getDeviceFilters());
    }

    applyQueryResult();

    // A job that has ended may have added snapshots.
    if (jobSeenRunning && ! jobRunning.load())
        refreshSnapshotDates();

    jobSeenRunning = jobRunning.load();

    if (queryDeferred && ! JobGate::getInstance().isTaken())
    {
        // Cleared before the call, because queryChosenPedal sets it again if a job has taken the
        // gate in between.
        queryDeferred = false;
        queryChosenPedal();
    }

    updateCommandStates();
}

//==============================================================================
void LibraryComponent::applyDeviceList()
{
    auto list = listReader.takeList();

    // Without a list yet, listReading stays true and the next poll looks again.
    if (! list.has_value())
        return;

    listReading = false;

    auto stillThere = false;
    auto firstOpenable = -1;

    for (int index = 0; index < list->size(); ++index)
    {
        const auto& device = list->getReference (index);

        if (device.identifier == selectedIdentifier)
            stillThere = true;

        if (firstOpenable < 0 && device.openError == 0)
            firstOpenable = index;
    }

    {
        const juce::ScopedLock lock (stateLock);
        deviceList = *list;

        // A selected pedal that has gone is replaced by the first one that opened without an
        // error: with errors of -3, 0 and 0, that is index 1. If none could be opened the
        // identifier becomes empty, which queryChosenPedal treats as not connected.
        if (! stillThere)
            selectedIdentifier = firstOpenable >= 0 ? list->getReference (firstOpenable).identifier : juce::String();
    }

    pedalChooser->clear (juce::dontSendNotification);

    for (int index = 0; index < list->size(); ++index)
    {
        const auto& device = list->getReference (index);
        // Ids are the index plus 1 because a ComboBox reserves 0 for no selection. comboBoxChanged
        // subtracts the 1 again, so no selection becomes -1 and is turned away by its range check.
        pedalChooser->addItem (device.description.isNotEmpty() ? device.description : device.identifier, index + 1);

        if (device.identifier == selectedIdentifier)
            pedalChooser->setSelectedId (index + 1, juce::dontSendNotification);
    }

    pedalChooser->setVisible (list->size() > 1);

    if (! stillThere)
        forgetPedal();

    // A pedal that could not be asked (busy, not answering) is asked again whenever the list changes.
    if (! stillThere || ! formatKnown)
        queryChosenPedal();
}

void LibraryComponent::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != pedalChooser.get())
        return;

    const auto index = pedalChooser->getSelectedId() - 1;
    juce::String chosen;

    {
        const juce::ScopedLock lock (stateLock);

        // Choosing the same pedal again changes nothing, which keeps the rows and phrases already
        // read.
        if (! juce::isPositiveAndBelow (index, deviceList.size()) || deviceList.getReference (index).identifier == selectedIdentifier)
            return;

        selectedIdentifier = deviceList.getReference (index).identifier;
    }

    forgetPedal();
    queryChosenPedal();
}

void LibraryComponent::queryChosenPedal()
{
    const auto device = copySelectedDevice();

    if (device.identifier.isEmpty())
    {
        // The pedals that are there may not be opened: say why, with the fix.
        auto accessProblem = false;

        {
            const juce::ScopedLock lock (stateLock);

            for (const auto& listed : deviceList)
                accessProblem = accessProblem || PedalAccess::isAccessProblem (listed.openError);
        }

        connectionLabel->setText (ConnectionTexts::notConnected(), juce::dontSendNotification);
        formatLabel->setText (accessProblem ? TRANS (PedalAccess::getStatusHint()) : juce::String(), juce::dontSendNotification);
        return;
    }

    // The pedal serves one exchange at a time: the query waits for a running job to end, in any window.
    if (JobGate::getInstance().isTaken())
    {
        queryDeferred = true;
        return;
    }

    // The raised id makes an earlier query stale: applyQueryResult drops an answer whose id is not
    // the latest.
    queryWorker.startQuery (++latestQueryId, device, usbManager->shareTransferContext());
}

void LibraryComponent::applyQueryResult()
{
    const auto result = queryWorker.takeResult();

    if (! result.has_value() || result->queryId != latestQueryId)
        return;

    if (! result->succeeded)
    {
        const auto& outcome = result->outcome;
        connectionLabel->setText (ConnectionTexts::notConnected(), juce::dontSendNotification);

        if (outcome.libusbError == LIBUSB_ERROR_BUSY)
            formatLabel->setText (ConnectionTexts::inUseElsewhere(), juce::dontSendNotification);
        else if (PedalAccess::isAccessProblem (outcome.libusbError))
            formatLabel->setText (TRANS (PedalAccess::getStatusHint()), juce::dontSendNotification);
        else
            formatLabel->setText ("The pedal does not answer: plug it in again", juce::dontSendNotification);

        return;
    }

    // An unchanged format keeps the rows and cached phrases. After forgetPedal formatKnown is
    // false, so the next good answer rebuilds them even if the new pedal's format is the same.
    const auto formatChanged = ! formatKnown || result->wavInfo != wavInfo;
    wavInfo = result->wavInfo;
    formatKnown = true;
    connectionLabel->setText (ConnectionTexts::connected(), juce::dontSendNotification);
    showFormat();

    if (formatChanged)
    {
        phraseCache.clear();
        rows.clear();

        // Slots are added from 0 without gaps, so that rows can be indexed by slot. A count of 99
        // gives slots 0 to 98; a count of 5000 stops at slot 999.
        for (juce::uint32 slot = 0; slot < juce::jmin (wavInfo.recordCount, maxListedSlots); ++slot)
            rows.add ({ slot, {}, {} });

        refreshSnapshotDates();
        slotList->updateContent();
        slotList->selectRow (0);
        slotList->repaint();
    }
}

void LibraryComponent::showFormat()
{
    // maxSamples counts the samples of all channels together here: 26460000 samples at 44100 Hz in
    // stereo give 26460000 / 88200 = 300.0 s. A channel count of 0 is taken as 1, and a rate of 0
    // gives 0 s, so neither leads to a division by zero.
    const auto capacitySamplesPerSecond = (double) wavInfo.sampleRate * (double) juce::jmax ((juce::uint16) 1, wavInfo.numChannels);
    const auto capacitySeconds = wavInfo.sampleRate > 0 ? (double) wavInfo.maxSamples / capacitySamplesPerSecond : 0.0;
    const auto channels = wavInfo.numChannels == 1 ? juce::String ("mono")
                                                   : (wavInfo.numChannels == 2 ? juce::String ("stereo") : juce::String (wavInfo.numChannels) + " channels");

    formatLabel->setText (juce::String (wavInfo.sampleRate) + " Hz, " + juce::String (wavInfo.bitsPerSample) + " bit, " + channels + "  |  "
                              + juce::String (wavInfo.recordCount) + (wavInfo.recordCount == 1 ? " slot" : " slots") + " of "
                              + juce::String (capacitySeconds, 1) + " s ("
                              + formatFileSize ((double) getPhraseSizeLimit ((int) wavInfo.bitsPerSample, wavInfo.maxSamples)) + ") each",
                          juce::dontSendNotification);
}

// Raising the query id also discards an answer still on its way from the old pedal.
void LibraryComponent::forgetPedal()
{
    // What was read of a pedal goes with it: another one may hold anything in the same slots.
    ++latestQueryId;
    formatKnown = false;
    wavInfo = {};
    phraseCache.clear();
    rows.clear();
    slotList->updateContent();
    slotList->repaint();
    connectionLabel->setText (ConnectionTexts::notConnected(), juce::dontSendNotification);
    formatLabel->setText ({}, juce::dontSendNotification);
}

SnapshotStore LibraryComponent::makeSnapshotStore() const
{
    return SnapshotStore (SnapshotStore::getDefaultRoot(), SnapshotStore::identify (const_cast<LibraryComponent*> (this)->copySelectedDevice()));
}

void LibraryComponent::refreshSnapshotDates()
{
    const auto store = makeSnapshotStore();

    for (auto& row : rows)
    {
        const auto snapshots = store.list (row.slot);
        // A slot without snapshots gets a default Time, which clears a date shown earlier.
        row.replacedOn = snapshots.isEmpty() ? juce::Time() : snapshots.getFirst().time;
    }

    slotList->updateContent();
    slotList->repaint();
}

void LibraryComponent::applySlotUpdates()
{
    juce::Array<SlotUpdate> updates;

    {
        const juce::ScopedLock lock (stateLock);
        // The whole queue is taken at once, so the lock is not held while rows and cache are
        // updated.
        updates.swapWith (pendingSlotUpdates);
    }

    if (updates.isEmpty())
        return;

    for (const auto& update : updates)
    {
        // A phrase of a pedal that has gone meanwhile goes with the update.
        if (! juce::isPositiveAndBelow ((int) update.slot, rows.size()))
            continue;

        rows.getReference ((int) update.slot).summary = update.summary;

        // An update without a phrase file drops the cached one, so that an old phrase does not
        // stay behind a new summary.
        if (update.cachedPhrase != nullptr)
            phraseCache.adopt (update.slot, update.cachedPhrase);
        else
            phraseCache.forget (update.slot);
    }

    slotList->updateContent();
    slotList->repaint();
}
