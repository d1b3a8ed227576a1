#pragma once

#include <juce_core/juce_core.h>

namespace juce
{

//==============================================================================
/** One accepted kind of device: a vendor and product id pair. */
struct UsbDeviceFilter
{
    uint16 vendorId = 0;
    uint16 productId = 0;

    bool operator== (const UsbDeviceFilter& other) const noexcept
    {
        return vendorId == other.vendorId && productId == other.productId;
    }
};

//==============================================================================
/** One entry of the device list: where a matching device sits on the bus and what it says of itself. */
struct UsbDeviceInfo
{
    uint16 vendorId = 0;
    uint16 productId = 0;
    uint8 busNumber = 0;
    uint8 deviceAddress = 0;
    String manufacturer;
    String product;
    String serialNumber;

    /** "manufacturer - product - BBAA"; empty when the device could not be opened. */
    String description;

    /** "VVVV PPPP BB AA" in upper-case hexadecimal; the key the window remembers its choice by. */
    String identifier;

    /** 0 when the enumeration could open the device, otherwise libusb's error: LIBUSB_ERROR_ACCESS means
        the device is there but this user may not use it (on Linux, usually a missing udev rule). */
    int openError = 0;

    bool isAccessible() const noexcept { return openError == 0; }

    static String makeIdentifier (uint16 vendorId, uint16 productId, uint8 busNumber, uint8 deviceAddress);
    static String makeDescription (const String& manufacturer, const String& product, uint8 busNumber, uint8 deviceAddress);

    bool operator== (const UsbDeviceInfo& other) const noexcept
    {
        return vendorId == other.vendorId && productId == other.productId
               && busNumber == other.busNumber && deviceAddress == other.deviceAddress
               && manufacturer == other.manufacturer && product == other.product
               && serialNumber == other.serialNumber && description == other.description
               && identifier == other.identifier && openError == other.openError;
    }

    bool operator!= (const UsbDeviceInfo& other) const noexcept { return ! operator== (other); }
};

} // namespace juce
