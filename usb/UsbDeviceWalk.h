#pragma once

#include "UsbDeviceInfo.h"

#include <juce_core/juce_core.h>
#include <libusb.h>

#include <functional>

//==============================================================================
/**
    The one walk over libusb's device list that opening a pedal, listing the pedals and watching for
    changes share.

    The visitor sees every device whose descriptor could be read, in libusb's order, while the list is
    still held, so it may open the device it is shown. It returns true to stop the walk.
*/
namespace UsbDeviceWalk
{
using Visitor = std::function<bool (libusb_device* device, const libusb_device_descriptor& descriptor)>;

/** The number of devices in the list, or the negative libusb error when the list cannot be had. A null
    context has no devices (libusb 1.0.26 would take it for a default context that nobody created). */
int forEachDevice (libusb_context* context, const Visitor& visitor);

/** Every device that matches one of the filters, with its string descriptors, in libusb's order. A
    device that cannot be opened is listed all the same, with no strings, an empty description and the
    error of the open (LIBUSB_ERROR_ACCESS when the user may not use it). */
juce::Array<juce::UsbDeviceInfo> listMatchingDevices (libusb_context* context, const juce::Array<juce::UsbDeviceFilter>& filters);
} // namespace UsbDeviceWalk
