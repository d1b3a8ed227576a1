/*
 * Hands the USB device walk to a LatestTaskWorker, so startReading() need not wait for it and
 * takeList() fetches the answer later.
 */
#include "DeviceListReader.h"

#include "usb/UsbDeviceWalk.h"

//==============================================================================
DeviceListReader::DeviceListReader() = default;

DeviceListReader::~DeviceListReader() = default;

//==============================================================================
void DeviceListReader::startReading (libusb_context* context, const juce::Array<juce::UsbDeviceFilter>& filters)
{
    // The filters are copied because the task may run after this call has returned; the context is
    // only pointed to.
    worker.start ([context, filters]
                  {
                      return UsbDeviceWalk::listMatchingDevices (context, filters);
                  });
}

std::optional<juce::Array<juce::UsbDeviceInfo>> DeviceListReader::takeList()
{
    return worker.takeAnswer();
}

void DeviceListReader::stop()
{
    worker.stop();
}
