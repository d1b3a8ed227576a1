#pragma once

#include "BulkTransport.h"

#include <juce_core/juce_core.h>
#include <libusb.h>

//==============================================================================
/**
    One opened pedal for the length of one exchange.

    Finds the device by its ids and its place on the bus, selects configuration 1, claims interface 0,
    collects the interface's endpoints and moves bytes with synchronous bulk transfers. It knows nothing
    of the pedal's commands. Every exchange makes its own object on the stack and lets it close the
    device when it goes out of scope; an object is never shared between threads.
*/
class LibUSBDevice final : public BulkTransport
{
public:
    /** Enumerates in the given libusb context: the program passes the device manager's. Without a context
        (null, or a manager whose libusb_init failed) open finds nothing: libusb 1.0.26 would take null for
        a default context that nobody created, and crash. */
    explicit LibUSBDevice (libusb_context* contextToUse = nullptr);
    ~LibUSBDevice() override;

    /** Opens the first device with these ids at this bus number and device address. A bus number and a
        device address of 0xFF together match the device wherever it is. */
    bool open (juce::uint16 vendorId, juce::uint16 productId, juce::uint8 busNumber, juce::uint8 deviceAddress);

    /** Selects configuration 1 when there are several, claims interface 0, selects its alternate setting 0
        when there are several, and picks the first OUT and the first IN endpoint. */
    bool configure();

    /** Makes the address the OUT or the IN endpoint, if interface 0 has it. */
    void selectEndpoint (juce::uint8 endpointAddress);

    /** Bulk IN with a 1000 ms timeout: the bytes received, or a negative libusb error code. */
    int read (void* destination, int numBytes) override;

    /** Bulk IN within timeoutMs. */
    int readWithin (void* destination, int numBytes, unsigned int timeoutMs) override;

    /** Bulk OUT: the bytes sent, or a negative libusb error code. */
    int write (const void* source, int numBytes, unsigned int timeoutMs) override;

    /** Resets the pedal's USB port, which ends whatever exchange it was in, and keeps the device open
        and configured with the same endpoints (opening it again on the same port if it came back as a new
        device). Returns LIBUSB_SUCCESS or the negative libusb error. */
    int resetPort();

    /** The libusb error with which the last open or configure failed, or LIBUSB_SUCCESS after one that
        succeeded. After a failed open it tells a pedal that is not there (LIBUSB_ERROR_NOT_FOUND) from one
        this user may not use (LIBUSB_ERROR_ACCESS, on Linux usually a missing udev rule). */
    int getLastError() const noexcept { return lastError; }

    bool isOpen() const noexcept { return handle != nullptr; }
    juce::uint8 getInEndpoint() const noexcept { return inEndpoint; }
    juce::uint8 getOutEndpoint() const noexcept { return outEndpoint; }
    const juce::Array<juce::uint8>& getEndpoints() const noexcept { return endpoints; }

    static constexpr unsigned int readTimeoutMs = 1000;
    static constexpr juce::uint8 noEndpoint = 0xFF;

    /** USB 3 allows hubs seven deep. */
    static constexpr int maxPortDepth = 7;

    /** The scalar fields of the active configuration's descriptor, as `configure` found them. */
    struct ConfigDescriptorHeader
    {
        juce::uint8 bLength = 0;
        juce::uint8 bDescriptorType = 0;
        juce::uint16 wTotalLength = 0;
        juce::uint8 bNumInterfaces = 0;
        juce::uint8 bConfigurationValue = 0;
        juce::uint8 iConfiguration = 0;
        juce::uint8 bmAttributes = 0;
        juce::uint8 MaxPower = 0;
    };

    const ConfigDescriptorHeader& getConfigDescriptor() const noexcept { return configDescriptor; }

private:
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
    libusb_device_descriptor deviceDescriptor {};
    ConfigDescriptorHeader configDescriptor;
    juce::Array<juce::uint8> endpoints;
    juce::uint8 inEndpoint = noEndpoint;
    juce::uint8 outEndpoint = noEndpoint;
    int lastError = LIBUSB_SUCCESS;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibUSBDevice)
};
