/*
 * Opens one USB device through libusb, prepares its first interface and runs bulk transfers on one
 * IN and one OUT endpoint. The order is open(), then configure(), which claims the interface and
 * picks the endpoints, then reads and writes. resetPort() may have to close the handle and go
 * through the same steps again for the device that reappears on the port. The handle, the endpoint
 * list and the two chosen addresses are shared by all of these. open() and configure() return
 * false on failure and leave the libusb code in lastError, while transfers and resetPort() return
 * theirs directly.
 */
#include "LibUSBDevice.h"
#include "UsbDeviceWalk.h"

#include <array>

namespace
{
// Works as a wildcard only when bus and address both have this value; one alone is compared as a
// real number.
constexpr juce::uint8 anyBusOrAddress = 0xFF;
constexpr int interfaceNumber = 0;
constexpr int alternateSetting = 0;
constexpr int configurationValue = 1;

// Covers the direction bit and the three bits below it, which must be zero. So 0x81 gives 0x80 and
// is IN, 0x02 gives 0x00 and is OUT, and 0x91 is neither.
constexpr juce::uint8 directionAndHighBitsMask = 0xF0;
constexpr juce::uint8 outDirectionBits = 0x00;
constexpr juce::uint8 inDirectionBits = 0x80;

bool isOutAddress (juce::uint8 address) noexcept { return (address & directionAndHighBitsMask) == outDirectionBits; }
bool isInAddress (juce::uint8 address) noexcept { return (address & directionAndHighBitsMask) == inDirectionBits; }

/** libusb reports errors as negative codes; a positive one would be an error all the same. */
int toTransferResult (int libusbResult, int bytesTransferred) noexcept
{
    // An error hides the byte count: a transfer that timed out after moving some data returns only
    // the timeout code.
    if (libusbResult != LIBUSB_SUCCESS)
        return libusbResult < 0 ? libusbResult : -libusbResult;

    return bytesTransferred;
}
} // namespace

//==============================================================================
LibUSBDevice::LibUSBDevice (libusb_context* contextToUse)
    : context (contextToUse)
{
}

LibUSBDevice::~LibUSBDevice()
{
    // libusb_close() ignores a null handle, so a device that was never opened, or was lost in
    // resetPort(), needs no check. The context is not released here; it must outlive this object.
    libusb_close (handle);
    handle = nullptr;
    endpoints.clear();
}

//==============================================================================
bool LibUSBDevice::open (juce::uint16 vendorId, juce::uint16 productId, juce::uint8 busNumber, juce::uint8 deviceAddress)
{
    // One open per object: another would overwrite the handle without closing it.
    jassert (handle == nullptr);

    const auto matchesAnywhere = busNumber == anyBusOrAddress && deviceAddress == anyBusOrAddress;
    auto found = false;

    // Stands as the result when the walk meets no matching device.
    lastError = LIBUSB_ERROR_NOT_FOUND;

    const auto walked = UsbDeviceWalk::forEachDevice (context, [&] (libusb_device* device, const libusb_device_descriptor& descriptor)
                                                      {
                                                          if (descriptor.idVendor != vendorId || descriptor.idProduct != productId)
                                                              return false;

                                                          if (! matchesAnywhere
                                                              && (libusb_get_bus_number (device) != busNumber || libusb_get_device_address (device) != deviceAddress))
                                                              return false;

                                                          // Keeps the two kinds of failure apart: once a
                                                          // device matched, the result of opening it counts,
                                                          // not that of the walk.
                                                          found = true;
                                                          lastError = libusb_open (device, &handle);

                                                          if (lastError != LIBUSB_SUCCESS)
                                                              handle = nullptr;

                                                          deviceDescriptor = descriptor;
                                                          // Ends the search even if opening failed, so
                                                          // lastError describes the device that was asked for.
                                                          return true;
                                                      });

    if (walked < 0 && ! found)
        lastError = walked;

    return handle != nullptr;
}

// Needs an open handle and leaves it open on failure. It can run again on a new handle, as
// resetPort() does.
bool LibUSBDevice::configure()
{
    if (handle == nullptr)
    {
        lastError = LIBUSB_ERROR_NO_DEVICE;
        return false;
    }

    libusb_config_descriptor* config = nullptr;

    // Common exit for the failures below: it frees the descriptor if there is one and makes sure
    // lastError is negative, turning any other code into LIBUSB_ERROR_OTHER.
    const auto fail = [this, &config] (int errorCode)
    {
        lastError = errorCode < 0 ? errorCode : LIBUSB_ERROR_OTHER;

        if (config != nullptr)
            libusb_free_config_descriptor (config);

        configDescriptor = {};
        return false;
    };

    // Has to precede the claim, because libusb refuses to change the configuration while an
    // interface is claimed. A device with a single configuration is left as it is.
    if (deviceDescriptor.bNumConfigurations > 1)
        if (const auto result = libusb_set_configuration (handle, configurationValue); result != LIBUSB_SUCCESS)
            return fail (result);

    if (const auto result = libusb_get_active_config_descriptor (libusb_get_device (handle), &config); result != LIBUSB_SUCCESS)
    {
        // Without a descriptor from libusb, fail() must have nothing to free.
        config = nullptr;
        return fail (result);
    }

    if (config->bNumInterfaces == 0)
        return fail (LIBUSB_ERROR_NOT_FOUND);

    // The interface stays claimed until the destructor closes the device, also when a later step fails.
    if (const auto result = libusb_claim_interface (handle, interfaceNumber); result != LIBUSB_SUCCESS)
        return fail (result);

    const auto& firstInterface = config->interface[interfaceNumber];

    if (firstInterface.num_altsetting < 1)
        return fail (LIBUSB_ERROR_NOT_FOUND);

    if (firstInterface.num_altsetting > 1)
        if (const auto result = libusb_set_interface_alt_setting (handle, interfaceNumber, alternateSetting); result != LIBUSB_SUCCESS)
            return fail (result);

    // Drops the addresses of an earlier run, which may not exist on a device opened again after a
    // reset.
    endpoints.clear();

    const auto& setting = firstInterface.altsetting[alternateSetting];

    for (int endpointIndex = 0; endpointIndex < setting.bNumEndpoints; ++endpointIndex)
        endpoints.add (setting.endpoint[endpointIndex].bEndpointAddress);

    inEndpoint = noEndpoint;
    outEndpoint = noEndpoint;

    for (const auto address : endpoints)
    {
        // The first address of each direction wins. With 0x81, 0x02 and 0x83 the choice is IN 0x81
        // and OUT 0x02, and 0x83 stays available through selectEndpoint().
        if (outEndpoint == noEndpoint && isOutAddress (address))
            outEndpoint = address;
        else if (inEndpoint == noEndpoint && isInAddress (address))
            inEndpoint = address;
    }

    // Only the plain numbers are copied, since the interface data that config points to is freed
    // just below.
    configDescriptor.bLength = config->bLength;
    configDescriptor.bDescriptorType = config->bDescriptorType;
    configDescriptor.wTotalLength = config->wTotalLength;
    configDescriptor.bNumInterfaces = config->bNumInterfaces;
    configDescriptor.bConfigurationValue = config->bConfigurationValue;
    configDescriptor.iConfiguration = config->iConfiguration;
    configDescriptor.bmAttributes = config->bmAttributes;
    configDescriptor.MaxPower = config->MaxPower;

    libusb_free_config_descriptor (config);
    lastError = LIBUSB_SUCCESS;
    return true;
}

// Replaces the choice for the address's own direction. An address the configured interface does
// not have is ignored and the current choice stays.
void LibUSBDevice::selectEndpoint (juce::uint8 endpointAddress)
{
    if (! endpoints.contains (endpointAddress))
        return;

    if (isOutAddress (endpointAddress))
        outEndpoint = endpointAddress;
    else if (isInAddress (endpointAddress))
        inEndpoint = endpointAddress;
}

//==============================================================================
int LibUSBDevice::read (void* destination, int numBytes)
{
    return readWithin (destination, numBytes, readTimeoutMs);
}

int LibUSBDevice::readWithin (void* destination, int numBytes, unsigned int timeoutMs)
{
    if (handle == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;

    if (numBytes < 0)
        return LIBUSB_ERROR_INVALID_PARAM;

    int bytesReceived = 0;
    const auto result = libusb_bulk_transfer (handle, inEndpoint, static_cast<unsigned char*> (destination), numBytes, &bytesReceived, timeoutMs);
    return toTransferResult (result, bytesReceived);
}

int LibUSBDevice::write (const void* source, int numBytes, unsigned int timeoutMs)
{
    if (handle == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;

    if (numBytes < 0)
        return LIBUSB_ERROR_INVALID_PARAM;

    // libusb takes a non-const buffer for both directions; an OUT transfer only reads it.
    int bytesSent = 0;
    const auto result = libusb_bulk_transfer (handle, outEndpoint, static_cast<unsigned char*> (const_cast<void*> (source)), numBytes, &bytesSent, timeoutMs);
    return toTransferResult (result, bytesSent);
}

//==============================================================================
int LibUSBDevice::resetPort()
{
    if (handle == nullptr)
        return LIBUSB_ERROR_NO_DEVICE;

    // Bus and port path are noted before the reset, while the handle still leads to the device;
    // afterwards they are the only way to recognise it.
    auto* device = libusb_get_device (handle);
    const auto busNumber = libusb_get_bus_number (device);
    // Zero-filled, so that unused entries are equal when two whole paths are compared.
    std::array<juce::uint8, maxPortDepth> portPath {};
    const auto portDepth = libusb_get_port_numbers (device, portPath.data(), (int) portPath.size());

    const auto result = libusb_reset_device (handle);

    // LIBUSB_ERROR_NOT_FOUND is how libusb says the device has to be found anew. With any other
    // result, success included, the handle is kept.
    if (result != LIBUSB_ERROR_NOT_FOUND)
        return result;

    // The pedal came back as a new device (another address or other descriptors), which this handle no
    // longer reaches: open it again where it is plugged in, on the same port, with the same endpoints.
    const auto previousIn = inEndpoint;
    const auto previousOut = outEndpoint;
    libusb_close (handle);
    handle = nullptr;

    // Without a port path the device cannot be told from another of the same model, so it stays
    // closed.
    if (portDepth <= 0)
        return LIBUSB_ERROR_NO_DEVICE;

    const auto vendorId = deviceDescriptor.idVendor;
    const auto productId = deviceDescriptor.idProduct;

    UsbDeviceWalk::forEachDevice (context, [&] (libusb_device* candidate, const libusb_device_descriptor& descriptor)
                                  {
                                      std::array<juce::uint8, maxPortDepth> candidatePath {};

                                      // An identical pedal on another port must not be taken
                                      // instead: with the path 2, 3 noted, one at 2, 4 is passed
                                      // over.
                                      if (descriptor.idVendor != vendorId || descriptor.idProduct != productId
                                          || libusb_get_bus_number (candidate) != busNumber
                                          || libusb_get_port_numbers (candidate, candidatePath.data(), (int) candidatePath.size()) != portDepth
                                          || candidatePath != portPath)
                                          return false;

                                      if (libusb_open (candidate, &handle) != LIBUSB_SUCCESS)
                                          handle = nullptr;

                                      deviceDescriptor = descriptor;
                                      return true;
                                  });

    // When only configure() failed, its own error is returned and the reopened handle stays open.
    if (handle == nullptr || ! configure())
        return handle == nullptr ? LIBUSB_ERROR_NO_DEVICE : lastError;

    // configure() has just picked the first endpoints again, so an earlier selectEndpoint() choice
    // is restored. An address the new descriptors lack is ignored, leaving that first pick.
    selectEndpoint (previousIn);
    selectEndpoint (previousOut);
    return LIBUSB_SUCCESS;
}
