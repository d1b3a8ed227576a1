/*
 * Enumerates the devices of a libusb context and turns those that match a filter into list
 * entries. forEachDevice owns libusb's device list and hands each device with its descriptor to a
 * visitor, which returns true to end the walk. listMatchingDevices passes a visitor that always
 * lets the walk go on, opens each match just long enough to read its strings, and keeps a device
 * that fails to open, with the error in its entry.
 */
#include "UsbDeviceWalk.h"

namespace
{
constexpr int stringDescriptorBufferSize = 1024;

/** Reads one string descriptor into the shared buffer; empty when it is absent or unreadable. */
juce::String readStringDescriptor (libusb_device_handle* handle, juce::uint8 descriptorIndex, unsigned char* buffer)
{
    // Index 0 is how a USB descriptor says that the device has no such string.
    if (descriptorIndex == 0)
        return {};

    const auto length = libusb_get_string_descriptor_ascii (handle, descriptorIndex, buffer, stringDescriptorBufferSize);

    if (length <= 0)
        return {};

    return juce::String (reinterpret_cast<const char*> (buffer), (size_t) length).trim();
}
} // namespace

namespace UsbDeviceWalk
{
// Returns how many devices libusb listed, even if the visitor stopped early or some were skipped,
// or a negative libusb error. The list's references are dropped before it returns, so a visitor
// must not keep a bare device pointer.
int forEachDevice (libusb_context* context, const Visitor& visitor)
{
    if (context == nullptr)
        return LIBUSB_ERROR_NOT_FOUND;

    libusb_device** deviceList = nullptr;
    const auto deviceCount = libusb_get_device_list (context, &deviceList);

    if (deviceCount < 0)
        return (int) deviceCount;

    for (ssize_t deviceIndex = 0; deviceIndex < deviceCount; ++deviceIndex)
    {
        auto* device = deviceList[deviceIndex];
        libusb_device_descriptor descriptor {};

        if (libusb_get_device_descriptor (device, &descriptor) != LIBUSB_SUCCESS)
            continue;

        if (visitor (device, descriptor))
            break;
    }

    // A handle the visitor opened keeps its own reference to its device.
    libusb_free_device_list (deviceList, 1);
    return (int) deviceCount;
}

// A null context or a failed enumeration gives an empty array, just as when nothing matches.
juce::Array<juce::UsbDeviceInfo> listMatchingDevices (libusb_context* context, const juce::Array<juce::UsbDeviceFilter>& filters)
{
    juce::Array<juce::UsbDeviceInfo> devices;

    forEachDevice (context, [&] (libusb_device* device, const libusb_device_descriptor& descriptor)
                   {
                       const auto matchesAFilter = std::any_of (filters.begin(), filters.end(), [&] (const juce::UsbDeviceFilter& filter)
                                                                {
                                                                    return filter.vendorId == descriptor.idVendor && filter.productId == descriptor.idProduct;
                                                                });

                       if (! matchesAFilter)
                           return false;

                       juce::UsbDeviceInfo info;
                       info.vendorId = descriptor.idVendor;
                       info.productId = descriptor.idProduct;
                       info.busNumber = libusb_get_bus_number (device);
                       info.deviceAddress = libusb_get_device_address (device);
                       info.identifier = juce::UsbDeviceInfo::makeIdentifier (info.vendorId, info.productId, info.busNumber, info.deviceAddress);

                       libusb_device_handle* handle = nullptr;
                       // On failure the handle stays null and the strings stay empty, but the ids,
                       // bus position and identifier are already filled in.
                       info.openError = libusb_open (device, &handle);

                       if (info.openError == LIBUSB_SUCCESS)
                       {
                           // One buffer serves all three reads, because each result is copied into
                           // a String before the next read overwrites it.
                           unsigned char stringBuffer[stringDescriptorBufferSize] = {};

                           info.manufacturer = readStringDescriptor (handle, descriptor.iManufacturer, stringBuffer);
                           info.product = readStringDescriptor (handle, descriptor.iProduct, stringBuffer);
                           info.serialNumber = readStringDescriptor (handle, descriptor.iSerialNumber, stringBuffer);
                           info.description = juce::UsbDeviceInfo::makeDescription (info.manufacturer, info.product, info.busNumber, info.deviceAddress);

                           libusb_close (handle);
                       }

                       devices.add (info);
                       return false;
                   });

    return devices;
}
} // namespace UsbDeviceWalk
