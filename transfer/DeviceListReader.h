#pragma once

#include "LatestTaskWorker.h"
#include "usb/UsbDeviceInfo.h"

#include <libusb.h>

#include <optional>

//==============================================================================
/**
    Reads the list of attached pedals on a thread of its own. Listing a pedal opens it and reads its name
    strings, which are requests to the device: the message thread never waits for their answers.

    One reading runs at a time; the caller asks for the next one after it has taken the last one's list.
*/
class DeviceListReader final
{
public:
    DeviceListReader();

    /** Waits for a running reading to end, which its requests' timeouts bound. */
    ~DeviceListReader();

    /** Lists the devices of the context that match a filter. The context must stay alive until the
        reading has been taken or stop() has returned. */
    void startReading (libusb_context* context, const juce::Array<juce::UsbDeviceFilter>& filters);

    /** The list of the reading that ended since the last call, if any. */
    std::optional<juce::Array<juce::UsbDeviceInfo>> takeList();

    /** Waits for a running reading to end; none starts afterwards. */
    void stop();

private:
    LatestTaskWorker<juce::Array<juce::UsbDeviceInfo>> worker;

    JUCE_DECLARE_NON_COPYABLE (DeviceListReader)
};
