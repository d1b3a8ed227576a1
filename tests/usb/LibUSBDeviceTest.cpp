/*
 * Drives LibUSBDevice through libusb against pedals on a test bus. A ScopedPedal is put on the
 * bus, a ScopedManager supplies the context, and the device goes through open, configure and then
 * its transfers, in that order. Outcomes are checked from both ends: by the return values and
 * getLastError on the host, and by the record the pedal keeps of what reached it.
 */
#include "usb/LibUSBDevice.h"
#include "UsbTestBus.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace UsbTestBus;

namespace
{
constexpr juce::uint16 pedalVendorId = 0x9002;
constexpr juce::uint16 pedalProductId = 0x0084;

// Sets only the place on the bus; the ids stay at the config's defaults, which are the two above.
PedalDeviceConfig pedalAt (int busNumber, int deviceAddress)
{
    PedalDeviceConfig config;
    config.busNumber = busNumber;
    config.deviceAddress = deviceAddress;
    return config;
}
} // namespace

//==============================================================================
TEST (LibUSBDevice, OpenFindsThePedalByItsIdsAndItsPlaceOnTheBus)
{
    ScopedPedal pedal (pedalAt (3, 17));
    // Declared before the devices that use its context, so that each of them is destroyed, and its
    // handle closed, while the context still exists.
    ScopedManager usb;

    struct OpenCase
    {
        const char* name;
        juce::uint16 vendorId, productId;
        juce::uint8 busNumber, deviceAddress;
        bool opens;
    };

    // 0xFF means "anywhere" only when bus and address both have it. In one of them alone it is
    // compared as a number, and 255 matches neither bus 3 nor address 17.
    const OpenCase cases[] {
        { "anywhere", pedalVendorId, pedalProductId, 0xFF, 0xFF, true },
        { "at its place", pedalVendorId, pedalProductId, 3, 17, true },
        { "wrong address", pedalVendorId, pedalProductId, 3, 18, false },
        { "wrong bus", pedalVendorId, pedalProductId, 2, 17, false },
        { "any bus alone is compared as a number", pedalVendorId, pedalProductId, 0xFF, 17, false },
        { "any address alone is compared as a number", pedalVendorId, pedalProductId, 3, 0xFF, false },
        { "other vendor", 0x9003, pedalProductId, 0xFF, 0xFF, false },
        { "other product", pedalVendorId, 0x0085, 0xFF, 0xFF, false },
    };

    for (const auto& openCase : cases)
    {
        SCOPED_TRACE (openCase.name);

        LibUSBDevice device (usb.getContext());
        EXPECT_EQ (device.open (openCase.vendorId, openCase.productId, openCase.busNumber, openCase.deviceAddress), openCase.opens);
        EXPECT_EQ (device.isOpen(), openCase.opens);
    }

    // Only the matches opened the device node, and each object closed it again when it went.
    EXPECT_EQ (pedal->getRecord (false).opens, 2);
    // Waits for the count instead of reading it at once, since the pedal may note a close later
    // than the destructor returns.
    EXPECT_TRUE (waitForCloses (pedal.get(), 2));
}

TEST (LibUSBDevice, WithoutAContextNothingOpensAndNothingCrashes)
{
    ScopedPedal pedal;

    LibUSBDevice device (nullptr);
    // A pedal with these ids is on the bus, so it is the null context that makes open fail.
    EXPECT_FALSE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
    EXPECT_FALSE (device.configure());

    juce::uint8 buffer[8] {};
    // With nothing open, transfers hand back a libusb code as their result, in the same way as a
    // failed transfer would.
    EXPECT_EQ (device.read (buffer, (int) sizeof (buffer)), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ (device.write (buffer, (int) sizeof (buffer), 1000), LIBUSB_ERROR_NO_DEVICE);
}

TEST (LibUSBDevice, ConfigureSelectsConfigurationAndAlternateSettingOnlyWhenThereIsAChoice)
{
    struct ConfigureCase
    {
        int numConfigurations, numAlternateSettings;
        std::vector<int> expectedSetConfigurations;
        std::vector<std::pair<int, int>> expectedSetInterfaces;
    };

    // An empty list means that the request must not be sent at all. With two configurations the
    // one with value 1 is selected; with several alternate settings, setting 0 of interface 0.
    const ConfigureCase cases[] {
        { 1, 1, {}, {} },
        { 2, 1, { 1 }, {} },
        { 1, 2, {}, { { 0, 0 } } },
        { 2, 3, { 1 }, { { 0, 0 } } },
    };

    for (const auto& configureCase : cases)
    {
        SCOPED_TRACE ("configurations " + std::to_string (configureCase.numConfigurations)
                      + ", alternate settings " + std::to_string (configureCase.numAlternateSettings));

        PedalDeviceConfig config;
        config.numConfigurations = configureCase.numConfigurations;
        config.numAlternateSettings = configureCase.numAlternateSettings;

        // A new pedal for each case, so its record holds the requests of this case alone.
        ScopedPedal pedal (config);
        ScopedManager usb;
        LibUSBDevice device (usb.getContext());

        ASSERT_TRUE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
        ASSERT_TRUE (device.configure());

        const auto record = pedal->getRecord (false);
        EXPECT_EQ (record.setConfigurations, configureCase.expectedSetConfigurations);
        EXPECT_EQ (record.setInterfaces, configureCase.expectedSetInterfaces);
        // The interface is claimed in each case, whether or not anything had to be selected first.
        EXPECT_EQ (record.claimedInterfaces, std::vector<int> { 0 });
        EXPECT_TRUE (record.releasedInterfaces.empty()) << "the interface stays claimed until the close";

        EXPECT_EQ (device.getConfigDescriptor().bNumInterfaces, 1);
        EXPECT_EQ (device.getConfigDescriptor().bConfigurationValue, 1);
    }
}

TEST (LibUSBDevice, ConfigurePicksTheFirstOutAndInEndpointsAndSelectEndpointOnlyTakesListedOnes)
{
    struct EndpointCase
    {
        std::vector<juce::uint8> endpoints;
        juce::uint8 selected;
        juce::uint8 expectedOut, expectedIn;
    };

    // Bit 7 of an endpoint address gives the direction: 0x81 is IN, 0x01 is OUT. configure takes
    // the first of each, then selectEndpoint replaces only the side its argument belongs to: from
    // 81 01 82 02, choosing 0x02 changes OUT to 0x02 and leaves IN at 0x81. An address that is not
    // listed changes nothing, and without an OUT endpoint in the list that side stays at
    // noEndpoint.
    const EndpointCase cases[] {
        { { 0x81, 0x01 }, 0x01, 0x01, 0x81 },
        { { 0x81, 0x01 }, 0x81, 0x01, 0x81 },
        { { 0x81, 0x01 }, 0x02, 0x01, 0x81 }, // not among them
        { { 0x81, 0x01 }, 0x40, 0x01, 0x81 }, // neither direction
        { { 0x81, 0x01, 0x82, 0x02 }, 0x02, 0x02, 0x81 },
        { { 0x81, 0x01, 0x82, 0x02 }, 0x82, 0x01, 0x82 },
        { { 0x02, 0x82, 0x01, 0x81 }, 0x00, 0x02, 0x82 }, // 0x00 is no endpoint of the interface
        { { 0x81 }, 0x01, LibUSBDevice::noEndpoint, 0x81 },
    };

    for (const auto& endpointCase : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (endpointCase.endpoints.data(), (int) endpointCase.endpoints.size())
                      + ", select " + juce::String::toHexString (endpointCase.selected));

        PedalDeviceConfig config;
        config.endpoints = endpointCase.endpoints;

        ScopedPedal pedal (config);
        ScopedManager usb;
        LibUSBDevice device (usb.getContext());

        ASSERT_TRUE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
        ASSERT_TRUE (device.configure());

        // The order of the descriptors has to be kept, since "first" is decided by it.
        EXPECT_EQ (std::vector<juce::uint8> (device.getEndpoints().begin(), device.getEndpoints().end()), endpointCase.endpoints);

        // Comes after configure, which reads the list of endpoints that a selection is checked
        // against.
        device.selectEndpoint (endpointCase.selected);
        EXPECT_EQ (device.getOutEndpoint(), endpointCase.expectedOut);
        EXPECT_EQ (device.getInEndpoint(), endpointCase.expectedIn);
    }
}

TEST (LibUSBDevice, AReadThatGetsNoAnswerTimesOutAfterAboutASecond)
{
    ScopedPedal pedal;
    ScopedManager usb;
    LibUSBDevice device (usb.getContext());

    ASSERT_TRUE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
    ASSERT_TRUE (device.configure());

    juce::uint8 buffer[64] {};
    // A steady clock, so that a change of the system time during the wait cannot distort the
    // result.
    const auto started = std::chrono::steady_clock::now();
    const auto result = device.read (buffer, (int) sizeof (buffer));
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ (result, LIBUSB_ERROR_TIMEOUT);
    std::printf ("[  latency ] the unanswered read timed out after %lld ms\n",
                 (long long) std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count());
    // The lower limit leaves a little room for timers that fire early. The upper one is wide, so
    // that a busy machine does not fail the test and only a real hang does.
    EXPECT_GE (elapsed, std::chrono::milliseconds (900));
    EXPECT_LT (elapsed, std::chrono::seconds (30)) << "the read hung instead of timing out";
}

TEST (LibUSBDevice, TransfersToAVanishedPedalReportNoDevice)
{
    ScopedPedal pedal;
    ScopedManager usb;
    LibUSBDevice device (usb.getContext());

    ASSERT_TRUE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
    ASSERT_TRUE (device.configure());

    // Unplugged only after configure, so the device still holds its handle and endpoints and the
    // transfers themselves must discover the loss.
    pedal->unplug();

    juce::uint8 buffer[8] {};
    EXPECT_EQ (device.write (buffer, (int) sizeof (buffer), 1000), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ (device.read (buffer, (int) sizeof (buffer)), LIBUSB_ERROR_NO_DEVICE);
}

TEST (LibUSBDevice, TheLastErrorTellsAMissingPedalFromOneThisUserMayNotOpen)
{
    ScopedPedal pedal (pedalAt (1, 9));
    ScopedManager usb;

    {
        // Each block has a device of its own, so an error left by one case cannot be taken for
        // that of the next.
        LibUSBDevice device (usb.getContext());
        EXPECT_TRUE (device.open (pedalVendorId, pedalProductId, 1, 9));
        EXPECT_EQ (device.getLastError(), LIBUSB_SUCCESS);
    }

    {
        LibUSBDevice device (usb.getContext());
        EXPECT_FALSE (device.open (pedalVendorId, pedalProductId, 1, 10));
        EXPECT_EQ (device.getLastError(), LIBUSB_ERROR_NOT_FOUND) << "no pedal at that address";
    }

    {
        LibUSBDevice device (nullptr);
        EXPECT_FALSE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
        EXPECT_EQ (device.getLastError(), LIBUSB_ERROR_NOT_FOUND) << "no context, no devices";
    }

    ScopedAccessDenial denial (pedal.get());
    // Without the denial the open below would succeed, and the test would say nothing about access
    // rights.
    ASSERT_TRUE (denial.isInPlace());

    LibUSBDevice device (usb.getContext());
    // The pedal is matched by its ids and then refused, which is why the error is ACCESS and not
    // NOT_FOUND.
    EXPECT_FALSE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
    EXPECT_FALSE (device.isOpen());
    EXPECT_EQ (device.getLastError(), LIBUSB_ERROR_ACCESS);
    // A later call replaces the stored error: after this one the ACCESS code is gone. A caller
    // that wants the reason for a failed open has to read it before calling anything else.
    EXPECT_FALSE (device.configure());
    EXPECT_EQ (device.getLastError(), LIBUSB_ERROR_NO_DEVICE) << "nothing open to configure";
}

TEST (LibUSBDevice, AConfigureThatFailsKeepsLibusbsError)
{
    ScopedPedal pedal;
    ScopedManager usb;
    LibUSBDevice device (usb.getContext());

    ASSERT_TRUE (device.open (pedalVendorId, pedalProductId, 0xFF, 0xFF));
    // The device is open here, unlike in the test above, so the same NO_DEVICE code now comes from
    // configuring a pedal that has gone.
    pedal->unplug();

    EXPECT_FALSE (device.configure());
    EXPECT_EQ (device.getLastError(), LIBUSB_ERROR_NO_DEVICE);
}
