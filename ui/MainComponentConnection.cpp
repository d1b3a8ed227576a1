#include "MainComponent.h"

#include "transfer/ConnectionTexts.h"
#include "transfer/JobGate.h"
#include "usb/PedalAccess.h"

#include <utility>

namespace
{
// A faulty pedal may claim billions of slots; listing them all would freeze the window. No real
// looper comes near this many.
constexpr juce::uint32 maxListedPhrases = 1000;
} // namespace

//==============================================================================
void MainComponent::usbDeviceChanged (int changeCode)
{
    ++deviceChangeCount;

    switch (changeCode)
    {
        case juce::ZelkLibUSBManager::devNodesChanged:
            changeEventFlags (listChangedFlag, 0);
            break;
        case juce::ZelkLibUSBManager::deviceArrived:
            changeEventFlags (arrivalFlag, 0);
            break;
        case juce::ZelkLibUSBManager::deviceRemoved:
            changeEventFlags (removalFlag, 0);
            break;
        default:
            break;
    }
}

void MainComponent::timerCallback (int timerID)
{
    if (timerID == pollTimer)
    {
        poll();
    }
    else if (timerID == focusTimer)
    {
        stopTimer (focusTimer);
        exportButton->toFront (true);
    }
}

void MainComponent::poll()
{
    if (! connectionSetUp)
    {
        // Nothing of USB is needed for the window's first frame, so it all waits for it.
        if (! firstFrameShown && ++pollsWithoutFirstFrame < pollsBeforeSetUpWithoutFrame)
            return;

        connectionSetUp = true;
        usbManager = juce::ZelkLibUSBManager::getInstance();
        usbManager->addDeviceFilter (pedalVendorId, pedalProductId);
        usbManager->addListener (this);
        wantedListingReasons |= setUpReason;
    }

    const auto newProgress = progress.exchange (noNewProgress);

    if (newProgress != noNewProgress)
        progressLabel->setText (juce::String::formatted ("%f", (double) newProgress), juce::sendNotificationAsync);

    if (takeEventFlags (listChangedFlag | removalFlag) != 0)
        wantedListingReasons |= removalReason;

    if (takeEventFlags (arrivalFlag) != 0)
        wantedListingReasons |= arrivalReason;

    applyDeviceList();
    readDeviceListIfWanted();

    // Before the controls' flags: a job that waited for this query disables them again after it.
    applyQueryResult();

    if (const auto controlFlags = takeEventFlags (disableFlag | enableFlag))
    {
        // A pedal that went away while the job ran keeps the buttons off: the window says it is gone.
        const auto pedalShownAsGone = connectionText == ConnectionTexts::notConnected();
        setControlsEnabled (controlFlags == enableFlag && ! pedalShownAsGone);
    }

    holdControlsForAnotherWindowsJob();

    if (queryDeferred && ! jobRunning.load() && ! JobGate::getInstance().isTaken())
    {
        queryDeferred = false;
        queryDevice (findSelectedDeviceIndex());
    }

    updateAccessHint();

    juce::String newStatus;

    {
        const juce::ScopedLock lock (stateLock);
        newStatus.swapWith (statusText);
    }

    if (newStatus.isNotEmpty())
        statusLabel->setText (newStatus, juce::dontSendNotification);

    if (connectionText.isNotEmpty())
        connectionLabel->setText (connectionText, juce::dontSendNotification);
}

void MainComponent::updateAccessHint()
{
    const auto pedalRefusedAccess = std::any_of (deviceList.begin(), deviceList.end(), [] (const juce::UsbDeviceInfo& device)
                                                 {
                                                     return PedalAccess::isAccessProblem (device.openError);
                                                 });

    // A pedal that could be opened after all (another one, or this one once the rule is in place) makes the
    // hint pointless.
    const auto shouldShowHint = pedalRefusedAccess && connectionText != ConnectionTexts::connected();

    if (shouldShowHint == accessHintShown)
        return;

    accessHintShown = shouldShowHint;
    statusLabel->setText (shouldShowHint ? TRANS (PedalAccess::getStatusHint()) : juce::String(), juce::dontSendNotification);
}

//==============================================================================
void MainComponent::readDeviceListIfWanted()
{
    if (wantedListingReasons == 0 || runningListingReasons != 0)
        return;

    runningListingReasons = wantedListingReasons;
    wantedListingReasons = 0;
    listReader.startReading (usbManager->getContext(), usbManager->getDeviceFilters());
}

void MainComponent::applyDeviceList()
{
    if (runningListingReasons == 0)
        return;

    auto list = listReader.takeList();

    if (! list.has_value())
        return;

    const auto reasons = std::exchange (runningListingReasons, 0u);

    if ((reasons & setUpReason) != 0)
    {
        refreshDeviceList (*list);
        queryDevice (selectDevice (0));
    }

    if ((reasons & removalReason) != 0)
    {
        const auto chosen = refreshDeviceList (*list);

        if (chosen < 0)
        {
            connectionText = ConnectionTexts::notConnected();
            setControlsEnabled (false);

            if (! deviceList.isEmpty())
                queryDevice (selectDevice (0));
        }
        else
        {
            requeryAfterRefresh (chosen);
        }
    }

    if ((reasons & arrivalReason) != 0)
    {
        const auto chosen = refreshDeviceList (*list);

        if (chosen < 0)
            queryDevice (selectDevice (0));
        else
            requeryAfterRefresh (chosen);
    }

    if ((reasons & refreshReason) != 0)
    {
        // Asked for by the user, so the chosen pedal is asked again even when it is still there.
        if (const auto chosen = refreshDeviceList (*list); chosen >= 0)
        {
            queryDevice (chosen);
        }
        else if (deviceList.isEmpty())
        {
            queryDevice (-1);
        }
        else
        {
            selectDevice (0);
            queryDevice (0);
        }
    }
}

int MainComponent::refreshDeviceList (juce::Array<juce::UsbDeviceInfo> enumeratedDevices)
{
    {
        const juce::ScopedLock lock (stateLock);
        deviceList.swapWith (enumeratedDevices);
    }

    // The program's own changes of the device list's selection are not reported: each of its queries is
    // asked for once, directly, not a second time when the selection comes back as a change.
    deviceCombo->clear (juce::dontSendNotification);
    phraseCombo->clear();

    auto found = -1;

    for (int i = 0; i < deviceList.size(); ++i)
    {
        const auto& device = deviceList.getReference (i);

        if (device.description.isEmpty())
            continue;

        deviceCombo->addItem (device.description, i + 1);

        if (device.identifier == selectedIdentifier)
        {
            found = i;
            deviceCombo->setSelectedId (i + 1, juce::dontSendNotification);
        }
    }

    if (found >= 0)
        return found;

    {
        const juce::ScopedLock lock (stateLock);
        selectedIdentifier = juce::String();
    }

    // The pedal being asked is no longer the chosen one: its answer must not show it as connected.
    ++latestQueryId;
    queryOutstanding = false;
    return -1;
}

int MainComponent::selectDevice (int index)
{
    if (index < 0 || index >= deviceList.size())
        return -1;

    {
        const juce::ScopedLock lock (stateLock);
        selectedIdentifier = deviceList.getReference (index).identifier;
    }

    deviceCombo->setSelectedId (index + 1, juce::dontSendNotification);
    return index;
}

void MainComponent::queryDevice (int index)
{
    if (deviceList.isEmpty() || index < 0)
        return;

    // The pedal serves one exchange at a time: while a job talks to it, the query waits for the job's end,
    // also when another window runs it.
    if (jobRunning.load() || JobGate::getInstance().isTakenByAnother (this))
    {
        queryDeferred = true;
        return;
    }

    const auto device = index < deviceList.size() ? deviceList[index] : juce::UsbDeviceInfo();

    queryOutstanding = true;
    queriedIdentifier = device.identifier;
    queryChangeCount = deviceChangeCount;
    queryWorker.startQuery (++latestQueryId, device, usbManager->shareTransferContext());
}

void MainComponent::requeryAfterRefresh (int index)
{
    // The refresh emptied the phrase list, so the chosen pedal is asked again; unless the answer of a
    // query asked of it since the last device notification is still to come and will fill the list.
    const auto answerOnItsWay = queryOutstanding && queriedIdentifier == selectedIdentifier && queryChangeCount == deviceChangeCount;

    if (! answerOnItsWay)
        queryDevice (index);
}

void MainComponent::applyQueryResult()
{
    const auto result = queryWorker.takeResult();

    if (! result.has_value() || result->queryId != latestQueryId)
        return;

    queryOutstanding = false;

    // Every failure is silent: the connection text, the phrase list and the controls stay as they are.
    if (! result->succeeded)
        return;

    storeWavInfo (result->wavInfo);

    phraseCombo->clear();

    const auto numPhrases = juce::jmin (result->wavInfo.recordCount, maxListedPhrases);

    for (juce::uint32 slot = 0; slot < numPhrases; ++slot)
        phraseCombo->addItem (juce::String::formatted ("record %d", (int) slot), (int) slot + 1);

    phraseCombo->setSelectedItemIndex (0);

    connectionText = ConnectionTexts::connected();
    setControlsEnabled (true);
}

void MainComponent::holdControlsForAnotherWindowsJob()
{
    if (JobGate::getInstance().isTakenByAnother (this))
    {
        if (exportButton->isEnabled() || importButton->isEnabled())
            setControlsEnabled (false);

        controlsHeldForAnotherJob = true;
    }
    else if (controlsHeldForAnotherJob)
    {
        controlsHeldForAnotherJob = false;
        setControlsEnabled (connectionText == ConnectionTexts::connected() && ! jobRunning.load());
    }
}

void MainComponent::setControlsEnabled (bool shouldBeEnabled)
{
    deviceCombo->setEnabled (shouldBeEnabled);
    refreshButton->setEnabled (shouldBeEnabled);
    phraseCombo->setEnabled (shouldBeEnabled);
    importButton->setEnabled (shouldBeEnabled);
    exportButton->setEnabled (shouldBeEnabled);
}

int MainComponent::findSelectedDeviceIndex()
{
    const juce::ScopedLock lock (stateLock);

    for (int i = 0; i < deviceList.size(); ++i)
        if (deviceList.getReference (i).identifier == selectedIdentifier)
            return i;

    return -1;
}

void MainComponent::comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged)
{
    // Item ids are list positions plus one; the item index would be off whenever an entry that could not
    // be opened (and so is not shown) comes first.
    if (comboBoxThatHasChanged == deviceCombo.get())
        queryDevice (selectDevice (deviceCombo->getSelectedId() - 1));
}
