#include "MainComponent.h"

#include "protocol/PedalExchange.h"
#include "usb/LibUSBDevice.h"

namespace
{
// A faulty pedal may claim billions of slots; listing them all would freeze the window. No real
// looper comes near this many.
constexpr juce::uint32 maxListedPhrases = 1000;
} // namespace

//==============================================================================
void MainComponent::usbDeviceChanged (int changeCode)
{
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
    const auto newProgress = progress.exchange (noNewProgress);

    if (newProgress != noNewProgress)
        progressLabel->setText (juce::String::formatted ("%f", (double) newProgress), juce::sendNotificationAsync);

    if (takeEventFlags (listChangedFlag | removalFlag) != 0)
    {
        if (refreshDeviceList() < 0)
        {
            connectionText = TRANS ("Pedal is not connected");
            setControlsEnabled (false);

            if (! deviceList.isEmpty())
                queryDevice (selectDevice (0));
        }
    }

    if (takeEventFlags (arrivalFlag) != 0)
    {
        if (refreshDeviceList() < 0)
            queryDevice (selectDevice (0));
    }

    if (const auto controlFlags = takeEventFlags (disableFlag | enableFlag))
    {
        // A pedal that went away while the job ran keeps the buttons off: the window says it is gone.
        const auto pedalShownAsGone = connectionText == TRANS ("Pedal is not connected");
        setControlsEnabled (controlFlags == enableFlag && ! pedalShownAsGone);
    }

    if (queryDeferred && ! jobRunning.load())
    {
        queryDeferred = false;
        queryDevice (findSelectedDeviceIndex());
    }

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

//==============================================================================
int MainComponent::refreshDeviceList()
{
    auto enumeratedDevices = usbManager->getDeviceList();

    {
        const juce::ScopedLock lock (stateLock);
        deviceList.swapWith (enumeratedDevices);
    }

    deviceCombo->clear();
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
            deviceCombo->setSelectedId (i + 1, juce::sendNotificationAsync);
        }
    }

    if (found >= 0)
        return found;

    const juce::ScopedLock lock (stateLock);
    selectedIdentifier = juce::String();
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

    deviceCombo->setSelectedId (index + 1, juce::sendNotificationAsync);
    return index;
}

void MainComponent::queryDevice (int index)
{
    if (deviceList.isEmpty() || index < 0)
        return;

    // The pedal serves one exchange at a time: while a job talks to it, the query waits for the job's end.
    if (jobRunning.load())
    {
        queryDeferred = true;
        return;
    }

    const auto device = index < deviceList.size() ? deviceList[index] : juce::UsbDeviceInfo();

    LibUSBDevice pedal (usbManager->getTransferContext());

    if (! pedal.open (device.vendorId, device.productId, device.busNumber, device.deviceAddress) || ! pedal.configure())
        return;

    pedal.selectEndpoint (0x01);
    pedal.selectEndpoint (0x81);

    const auto handshake = PedalExchange::runHandshake (pedal);

    if (! handshake.succeeded())
        return;

    storeWavInfo (handshake.wavInfo);

    phraseCombo->clear();

    const auto numPhrases = juce::jmin (handshake.wavInfo.recordCount, maxListedPhrases);

    for (juce::uint32 slot = 0; slot < numPhrases; ++slot)
        phraseCombo->addItem (juce::String::formatted ("record %d", (int) slot), (int) slot + 1);

    phraseCombo->setSelectedItemIndex (0);

    connectionText = TRANS ("Pedal is connected");
    setControlsEnabled (true);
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
