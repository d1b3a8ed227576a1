#include <pedal/VirtualPedalTestbed.h>

#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstring>

namespace
{
VirtualPedalTestbed& getTestbed()
{
    static VirtualPedalTestbed testbed;
    return testbed;
}

std::vector<std::uint8_t> makeCommand (std::uint32_t opcode, std::uint32_t recordIndex = 0, std::uint32_t length = 0, bool longForm = false)
{
    std::vector<std::uint8_t> bytes { 'C', 'M', 'D', 0 };
    const auto append = [&bytes] (std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    };
    append (opcode);

    if (longForm)
    {
        append (recordIndex);
        append (length);
    }

    return bytes;
}

class PedalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pedal = &getTestbed().addPedal (config);
        ASSERT_EQ (libusb_init (&context), 0);
    }

    void TearDown() override
    {
        if (handle != nullptr)
            libusb_close (handle);

        libusb_exit (context);
        getTestbed().removePedal (*pedal);
    }

    libusb_device_handle* openPedal()
    {
        libusb_device** list = nullptr;
        const auto count = libusb_get_device_list (context, &list);

        for (ssize_t i = 0; i < count; ++i)
        {
            if (libusb_get_bus_number (list[i]) == config.busNumber && libusb_get_device_address (list[i]) == config.deviceAddress)
            {
                libusb_open (list[i], &handle);
                break;
            }
        }

        libusb_free_device_list (list, 1);
        return handle;
    }

    int write (const std::vector<std::uint8_t>& bytes, unsigned int timeoutMs = 1000)
    {
        int transferred = 0;
        const auto result = libusb_bulk_transfer (handle, 0x01, const_cast<std::uint8_t*> (bytes.data()), static_cast<int> (bytes.size()), &transferred, timeoutMs);
        return result < 0 ? result : transferred;
    }

    int read (std::vector<std::uint8_t>& buffer, int length, unsigned int timeoutMs = 1000)
    {
        buffer.assign (static_cast<std::size_t> (length), 0);
        int transferred = 0;
        const auto result = libusb_bulk_transfer (handle, 0x81, buffer.data(), length, &transferred, timeoutMs);
        return result < 0 ? result : transferred;
    }

    PedalDeviceConfig config;
    VirtualPedal* pedal = nullptr;
    libusb_context* context = nullptr;
    libusb_device_handle* handle = nullptr;
};
} // namespace

TEST_F (PedalTest, Smoke)
{
    ASSERT_NE (openPedal(), nullptr);
    ASSERT_EQ (libusb_claim_interface (handle, 0), 0);
    EXPECT_EQ (write (makeCommand (0)), 8);
    std::vector<std::uint8_t> reply;
    EXPECT_EQ (read (reply, 4096), 16);
    EXPECT_EQ (write (makeCommand (1)), 8);
    EXPECT_EQ (read (reply, 4096), 24);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (read (reply, 4096), LIBUSB_ERROR_TIMEOUT);
    std::printf ("timeout after %lld ms\n", (long long) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count());
}
