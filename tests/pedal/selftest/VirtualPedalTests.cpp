/*
 * Exercises a simulated USB pedal with plain libusb calls, so that what a host sees on the bus is
 * checked apart from any transfer code. One testbed serves the whole process; the fixture adds a
 * pedal to it before each test and removes it afterwards, while RawHost plays the computer. The
 * usual path is open, handshake, a command, its reply on the IN endpoint, then the data phase in
 * blocks. Tests compare both ends: the result of each libusb call, and the pedal's own record of
 * commands, transfers and phases. Faults set on the pedal beforehand change a reply or cut a data
 * phase short.
 */
#include <pedal/VirtualPedalTestbed.h>

#include <gtest/gtest.h>
#include <libusb.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Built on first use and kept until the process ends, so all tests share it. Whatever a test adds
// must be removed again, because the enumeration test expects to find exactly its own two devices.
VirtualPedalTestbed& getTestbed()
{
    static VirtualPedalTestbed testbed;
    return testbed;
}

// The eight-byte form: the letters CMD, a zero byte, then the opcode with its lowest byte first.
// Opcode 1 gives 43 4D 44 00 01 00 00 00, the bytes the handshake test expects in the pedal's
// record.
std::vector<std::uint8_t> makeShortCommand (std::uint32_t opcode)
{
    std::vector<std::uint8_t> bytes { 'C', 'M', 'D', 0 };

    // Shifting takes the bytes out by value, so the order on the wire does not depend on the byte
    // order of the machine.
    for (int i = 0; i < 4; ++i)
        bytes.push_back (static_cast<std::uint8_t> (opcode >> (8 * i)));

    return bytes;
}

// The sixteen-byte form: the short command followed by two more little-endian words. With opcode
// 2, record 5 and length 10000 (0x2710) the last eight bytes are 05 00 00 00 10 27 00 00.
std::vector<std::uint8_t> makeLongCommand (std::uint32_t opcode, std::uint32_t recordIndex, std::uint32_t length)
{
    auto bytes = makeShortCommand (opcode);

    for (auto value : { recordIndex, length })
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));

    return bytes;
}

// Reads four bytes without a bounds check, so a caller must first make sure that offset + 4 bytes
// are there; the tests do it by asserting the size of the reply.
std::uint32_t readLittleEndian32 (const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t value = 0;

    // The cast comes before the shift: a plain byte would be promoted to a signed int, and the top
    // byte shifted by 24 could run into its sign bit.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t> (bytes[offset + i]) << (8 * i);

    return value;
}

// The same size and seed give the same bytes, so a test can rebuild or compare a phrase at will.
// Another seed shifts every byte by a multiple of 7, which tells an exported phrase from an
// imported one.
std::vector<std::uint8_t> makePattern (std::size_t size, unsigned int seed)
{
    std::vector<std::uint8_t> bytes (size);

    // Without i >> 8 the pattern would repeat every 256 bytes, and swapped blocks would go
    // unnoticed. With it each byte is 16 higher, modulo 256, than the one 4096 places before, so
    // neighbouring blocks of that size differ.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t> ((i * 31 + seed * 7 + (i >> 8)) & 0xff);

    return bytes;
}

// Uses the steady clock, which a change of the system time cannot move, and drops fractions of a
// millisecond.
long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds> (Clock::now() - start).count();
}

//==============================================================================
/** One libusb context and at most one open handle, talking to the pedal with raw libusb calls. */
class RawHost
{
public:
    // A context of its own keeps this host's device list, handle and event handling apart from
    // those of another RawHost alive at the same time, such as the watcher in the unplug test.
    RawHost() { libusb_init (&context); }

    // The handle goes first: libusb wants every device handle closed before the context it belongs
    // to is shut down.
    ~RawHost()
    {
        close();
        libusb_exit (context);
    }

    // Finds the device by bus number and address, not by its ids, and claims interface 0. An
    // earlier handle is closed first, so a second call is a new connection. It returns false when
    // the device is not listed, cannot be opened or cannot be claimed.
    bool open (int busNumber, int deviceAddress)
    {
        close();
        libusb_device** list = nullptr;
        // On failure the count is negative and the list stays null; the loop then does not run,
        // and freeing a null list does nothing.
        const auto count = libusb_get_device_list (context, &list);

        for (ssize_t i = 0; i < count; ++i)
            if (libusb_get_bus_number (list[i]) == busNumber && libusb_get_device_address (list[i]) == deviceAddress)
                if (libusb_open (list[i], &handle) != 0)
                    handle = nullptr;

        // The 1 also drops the list's reference to each device. An opened handle holds a reference
        // of its own, so it stays valid.
        libusb_free_device_list (list, 1);
        return handle != nullptr && libusb_claim_interface (handle, 0) == 0;
    }

    // Clearing the pointer makes a second call harmless, which matters because both open() and the
    // destructor call this.
    void close()
    {
        if (handle != nullptr)
            libusb_close (handle);

        handle = nullptr;
    }

    int write (const std::vector<std::uint8_t>& bytes, unsigned int timeoutMs = 1000) const
    {
        return write (bytes.data(), static_cast<int> (bytes.size()), timeoutMs);
    }

    // Returns the number of bytes moved, or the negative libusb error. On an error the bytes that
    // did get through are not reported, so a test that needs them looks in the pedal's record.
    int write (const std::uint8_t* bytes, int length, unsigned int timeoutMs = 1000) const
    {
        int transferred = 0;
        // libusb uses one call for both directions and therefore takes a pointer to writable
        // bytes; on an OUT endpoint such as 0x01 it only reads from them.
        const auto result = libusb_bulk_transfer (handle, 0x01, const_cast<std::uint8_t*> (bytes), length, &transferred, timeoutMs);
        return result < 0 ? result : transferred;
    }

    // The same convention as write(). The high bit in 0x81 marks an IN endpoint. Fewer bytes than
    // asked for is a success, and 0 means that an empty packet ended the transfer.
    int read (std::uint8_t* destination, int length, unsigned int timeoutMs = 1000) const
    {
        int transferred = 0;
        const auto result = libusb_bulk_transfer (handle, 0x81, destination, length, &transferred, timeoutMs);
        return result < 0 ? result : transferred;
    }

    /** A reply read as the host makes it: 4096 bytes asked for. */
    int readReply (std::vector<std::uint8_t>& reply, unsigned int timeoutMs = 1000) const
    {
        reply.assign (4096, 0);
        const auto result = read (reply.data(), 4096, timeoutMs);
        // Cuts the buffer to what arrived, such as 24 bytes for a WavInfo. After an error it
        // becomes empty, while the returned value still carries the error code.
        reply.resize (static_cast<std::size_t> (std::max (0, result)));
        return result;
    }

    libusb_context* context = nullptr;
    // Null whenever no device is open; close() and the result of open() depend on that.
    libusb_device_handle* handle = nullptr;
};

//==============================================================================
class VirtualPedalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pedal belongs to the testbed; the fixture only keeps a pointer to it, which is good
        // until removePedal().
        pedal = &getTestbed().addPedal (config);
        pedal->setWavInfo (wavInfo);
    }

    void TearDown() override
    {
        // The host closes its handle before the pedal leaves the bus. For a test that never opened
        // the pedal, resetting the empty pointer does nothing.
        host.reset();
        getTestbed().removePedal (*pedal);
    }

    // Also serves as a reconnect: the assignment destroys the previous host, which closes its
    // handle, before the new one opens the pedal. The tests on leftover data rely on this order.
    void openPedal()
    {
        host = std::make_unique<RawHost>();
        ASSERT_TRUE (host->open (config.busNumber, config.deviceAddress));
    }

    // Sends opcode 0 and then opcode 1, reading each reply before the next command so that none is
    // left waiting. The length of the first reply is the pedal's choice, 1 byte or 16 in these
    // tests, whereas the second must be exactly 24.
    void runHandshake()
    {
        std::vector<std::uint8_t> reply;
        ASSERT_EQ (host->write (makeShortCommand (0)), 8);
        ASSERT_GE (host->readReply (reply), 1);
        ASSERT_EQ (host->write (makeShortCommand (1)), 8);
        ASSERT_EQ (host->readReply (reply), 24);
    }

    /** Reads a phrase as the export does: blockSize pieces, the last one shorter. Returns the results. */
    std::vector<int> readPhrase (std::vector<std::uint8_t>& phrase, std::uint32_t dataLength, std::uint32_t blockSize)
    {
        phrase.assign (dataLength, 0);
        std::vector<int> results;
        std::uint32_t received = 0;

        // With 10000 bytes in blocks of 4096 the loop asks for 4096, 4096 and 1808. It moves on by
        // what arrived, not by what was asked for, so pieces of 1000 bytes take ten reads and
        // still fill the phrase without gaps.
        while (received < dataLength)
        {
            const auto wanted = std::min (blockSize, dataLength - received);
            const auto result = host->read (phrase.data() + received, static_cast<int> (wanted));
            results.push_back (result);

            // The result is stored before this check, so a failure is the last entry of the list.
            // Zero has to end the loop too, since it brings the phrase no further.
            if (result <= 0)
                break;

            received += static_cast<std::uint32_t> (result);
        }

        return results;
    }

    // The counterpart of readPhrase(), with the same rules for the last block and for stopping. It
    // returns once libusb has taken the last block; a caller that wants to see the slot then waits
    // for the pedal to complete the phase.
    std::vector<int> sendPhrase (const std::vector<std::uint8_t>& phrase, std::uint32_t blockSize)
    {
        std::vector<int> results;
        std::size_t sent = 0;

        while (sent < phrase.size())
        {
            const auto count = std::min<std::size_t> (blockSize, phrase.size() - sent);
            // The limit of 60 seconds is per block, so a slow machine does not look like a pedal
            // that refuses data.
            const auto result = host->write (phrase.data() + sent, static_cast<int> (count), 60000);
            results.push_back (result);

            if (result <= 0)
                break;

            sent += static_cast<std::size_t> (result);
        }

        return results;
    }

    // Tells the testbed where the pedal sits, and openPedal() looks for it at the same bus number
    // and address.
    PedalDeviceConfig config;
    // Handed to the pedal in SetUp(). A test that changes it calls setWavInfo() again before its
    // handshake.
    PedalWavInfo wavInfo;
    VirtualPedal* pedal = nullptr;
    // Empty until openPedal() is called.
    std::unique_ptr<RawHost> host;
};
} // namespace

//==============================================================================
TEST_F (VirtualPedalTest, EnumerationShowsThePedalAtItsPlaceWithItsDescriptorsAndStrings)
{
    // Differs from the pedal in every value compared below, so one device's data reported for the
    // other cannot pass.
    PedalDeviceConfig other;
    other.busNumber = 2;
    other.deviceAddress = 9;
    other.vendorId = 0x1234;
    other.productId = 0x5678;
    other.manufacturer = "Other";
    other.product = "Gadget";
    other.serialNumber = "";
    other.numConfigurations = 2;
    other.numAlternateSettings = 2;
    other.endpoints = { 0x01, 0x82, 0x81 };
    auto& secondDevice = getTestbed().addPedal (other);

    RawHost raw;
    libusb_device** list = nullptr;
    const auto count = libusb_get_device_list (raw.context, &list);
    // Exactly the pedal and the second device; a device left behind by another test would show up
    // here.
    ASSERT_EQ (count, 2);

    for (ssize_t i = 0; i < count; ++i)
    {
        libusb_device_descriptor descriptor {};
        ASSERT_EQ (libusb_get_device_descriptor (list[i], &descriptor), 0);
        // The order of libusb's list is not relied on; the vendor id decides which set of expected
        // values applies.
        const bool isPedal = descriptor.idVendor == 0x9002;
        const auto& expected = isPedal ? config : other;
        SCOPED_TRACE (isPedal ? "pedal" : "other device");

        EXPECT_EQ (descriptor.idProduct, expected.productId);
        EXPECT_EQ (libusb_get_bus_number (list[i]), expected.busNumber);
        EXPECT_EQ (libusb_get_device_address (list[i]), expected.deviceAddress);
        EXPECT_EQ (descriptor.bNumConfigurations, expected.numConfigurations);

        libusb_config_descriptor* configuration = nullptr;
        ASSERT_EQ (libusb_get_active_config_descriptor (list[i], &configuration), 0);
        ASSERT_EQ (configuration->bNumInterfaces, 1);
        const auto& interface = configuration->interface[0];
        EXPECT_EQ (interface.num_altsetting, expected.numAlternateSettings);
        ASSERT_EQ (interface.altsetting[0].bNumEndpoints, expected.endpoints.size());

        for (std::size_t e = 0; e < expected.endpoints.size(); ++e)
        {
            EXPECT_EQ (interface.altsetting[0].endpoint[e].bEndpointAddress, expected.endpoints[e]);
            // The two lowest bits of bmAttributes hold the transfer type; the others have meanings
            // of their own and are masked out.
            EXPECT_EQ (interface.altsetting[0].endpoint[e].bmAttributes & 3, LIBUSB_TRANSFER_TYPE_BULK);
        }

        libusb_free_config_descriptor (configuration);

        libusb_device_handle* handle = nullptr;
        ASSERT_EQ (libusb_open (list[i], &handle), 0);
        unsigned char text[256] {};

        for (const auto& [index, expectedText] : { std::pair { descriptor.iManufacturer, expected.manufacturer },
                                                   std::pair { descriptor.iProduct, expected.product },
                                                   std::pair { descriptor.iSerialNumber, expected.serialNumber } })
        {
            // In a USB descriptor a string index of 0 means that there is no such string, so an
            // empty text must show up as index 0 and there is nothing to fetch.
            if (expectedText.empty())
            {
                EXPECT_EQ (index, 0);
                continue;
            }

            const auto length = libusb_get_string_descriptor_ascii (handle, index, text, sizeof (text));
            ASSERT_GT (length, 0);
            EXPECT_EQ (std::string (reinterpret_cast<const char*> (text), static_cast<std::size_t> (length)), expectedText);
        }

        // Only the second device is configured and claimed. The pedal is merely opened, so that
        // its record can show below that libusb sent it no such request by itself.
        if (! isPedal)
        {
            EXPECT_EQ (libusb_set_configuration (handle, 1), 0);
            EXPECT_EQ (libusb_claim_interface (handle, 0), 0);
            EXPECT_EQ (libusb_set_interface_alt_setting (handle, 0, 1), 0);
            // With two alternate settings, 0 and 1 exist and 2 does not. The request still reaches
            // the device before it is refused, which is why the record lists the pair 0, 2.
            EXPECT_NE (libusb_set_interface_alt_setting (handle, 0, 2), 0);
        }

        libusb_close (handle);
    }

    libusb_free_device_list (list, 1);

    const auto pedalRecord = pedal->getRecord();
    EXPECT_TRUE (pedalRecord.setConfigurations.empty());
    EXPECT_TRUE (pedalRecord.setInterfaces.empty());
    // The single open is the one in the loop above; listing the devices and reading their
    // descriptors does not count as one.
    EXPECT_EQ (pedalRecord.opens, 1);

    const auto otherRecord = secondDevice.getRecord();
    EXPECT_EQ (otherRecord.setConfigurations, std::vector<int> { 1 });
    EXPECT_EQ (otherRecord.claimedInterfaces, std::vector<int> { 0 });
    const std::vector<std::pair<int, int>> expectedSettings { { 0, 1 }, { 0, 2 } };
    EXPECT_EQ (otherRecord.setInterfaces, expectedSettings);

    // TearDown() knows only the fixture's pedal, so this device has to be removed here.
    getTestbed().removePedal (secondDevice);
}

TEST_F (VirtualPedalTest, HandshakeAndBothDataPhasesMoveEveryByte)
{
    // One byte, unlike the default reply of 16, shows that the host gets the configured answer.
    pedal->setDevInfo ({ 0x42 });
    const auto phrase = makePattern (10000, 1);
    pedal->setSlot (3, phrase);
    openPedal();

    std::vector<std::uint8_t> reply;
    ASSERT_EQ (host->write (makeShortCommand (0)), 8);
    ASSERT_EQ (host->readReply (reply), 1);
    EXPECT_EQ (reply[0], 0x42);

    ASSERT_EQ (host->write (makeShortCommand (1)), 8);
    ASSERT_EQ (host->readReply (reply), 24);
    EXPECT_EQ (reply, wavInfo.toBytes());
    EXPECT_EQ (readLittleEndian32 (reply, 4), wavInfo.recordCount);
    // The last of the six words is the block size, the number that the data phases below use.
    EXPECT_EQ (readLittleEndian32 (reply, 20), 4096u);

    // The length is 0 because here the pedal states it: its reply of 8 bytes has the size of the
    // phrase at offset 4.
    ASSERT_EQ (host->write (makeLongCommand (3, 3, 0)), 16);
    ASSERT_EQ (host->readReply (reply), 8);
    EXPECT_EQ (readLittleEndian32 (reply, 4), 10000u);

    std::vector<std::uint8_t> exported;
    EXPECT_EQ (readPhrase (exported, 10000, 4096), (std::vector<int> { 4096, 4096, 1808 }));
    EXPECT_EQ (exported, phrase);

    const auto imported = makePattern (10000, 2);
    // For a send it is the host that announces the length, and the pedal counts the bytes that
    // follow against it.
    ASSERT_EQ (host->write (makeLongCommand (2, 5, 10000)), 16);
    EXPECT_EQ (host->readReply (reply), 8);
    EXPECT_EQ (sendPhrase (imported, 4096), (std::vector<int> { 4096, 4096, 1808 }));
    // The slot is read only once the pedal has counted the phase as complete; a finished write on
    // the host's side does not tell whether the phrase has been stored.
    ASSERT_TRUE (pedal->waitForCompletedSendPhases (1, milliseconds (30000)));

    EXPECT_EQ (pedal->getSlot (5), imported);

    const auto record = pedal->getRecord();
    // The four commands are opcodes 0, 1, 3 and 2, in the order sent. The data blocks are not
    // among them.
    ASSERT_EQ (record.commands.size(), 4u);
    EXPECT_EQ (record.commands[1].wireBytes, (std::vector<std::uint8_t> { 0x43, 0x4D, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00 }));
    EXPECT_EQ (record.commands[2].opcode, 3u);
    EXPECT_EQ (record.commands[2].recordIndex, 3u);
    EXPECT_EQ (record.commands[3].length, 10000u);

    for (const auto& command : record.commands)
        EXPECT_TRUE (command.wellFormed);

    ASSERT_EQ (record.readPhases.size(), 1u);
    EXPECT_EQ (record.readPhases[0].requestedSizes, (std::vector<int> { 4096, 4096, 1808 }));
    EXPECT_TRUE (record.readPhases[0].complete);

    ASSERT_EQ (record.sendPhases.size(), 1u);
    EXPECT_EQ (record.sendPhases[0].recordIndex, 5u);
    EXPECT_EQ (record.sendPhases[0].transferSizes, (std::vector<int> { 4096, 4096, 1808 }));
    EXPECT_EQ (record.sendPhases[0].data, imported);

    host.reset();
    // The pedal may notice the close a little later than the host makes it, so the record is
    // polled instead of read once.
    EXPECT_TRUE (pedal->waitUntil ([] (const PedalRecord& r)
                                   {
                                       return r.closes == 1;
                                   },
                                   milliseconds (30000)));

    // Every reply read asked for 4096 bytes.
    for (const auto& transfer : record.transfers)
    {
        // Reads in a data phase are left out because they ask for the block size or for the rest
        // of the phrase.
        if (transfer.endpoint == 0x81 && ! transfer.inDataPhase)
        {
            EXPECT_EQ (transfer.requested, 4096);
        }
    }
}

TEST_F (VirtualPedalTest, ALargePhraseMovesInBothDirections)
{
    // 3145851 bytes, which makes 48 full blocks of 65536 and a last one of 123, so this size also
    // ends in a short block.
    const auto phrase = makePattern (3 * 1024 * 1024 + 123, 3);
    pedal->setSlot (0, phrase);
    wavInfo.blockSize = 65536;
    pedal->setWavInfo (wavInfo);
    openPedal();
    runHandshake();

    std::vector<std::uint8_t> reply;
    ASSERT_EQ (host->write (makeLongCommand (3, 0, 0)), 16);
    ASSERT_EQ (host->readReply (reply), 8);
    std::vector<std::uint8_t> exported;
    // The size is taken from the pedal's reply, as a real host has to; a wrong announcement would
    // make the comparison below fail.
    readPhrase (exported, readLittleEndian32 (reply, 4), 65536);
    EXPECT_EQ (exported, phrase);

    ASSERT_EQ (host->write (makeLongCommand (2, 1, static_cast<std::uint32_t> (phrase.size()))), 16);
    host->readReply (reply);
    sendPhrase (phrase, 65536);
    ASSERT_TRUE (pedal->waitForCompletedSendPhases (1, milliseconds (30000)));
    EXPECT_EQ (pedal->getSlot (1), phrase);
}

TEST_F (VirtualPedalTest, AReadWithNothingToSendTimesOutAfterAboutASecond)
{
    // No command is sent, so the pedal has nothing to answer and the read has to run into its
    // default timeout of 1000 ms.
    openPedal();
    std::uint8_t buffer[4096];
    const auto start = Clock::now();
    EXPECT_EQ (host->read (buffer, sizeof (buffer)), LIBUSB_ERROR_TIMEOUT);
    const auto elapsed = millisecondsSince (start);
    std::printf ("[  latency ] the unanswered read timed out after %lld ms\n", elapsed);
    // 100 ms of slack for timers that fire early. The upper bound is far above the timeout, so
    // that only a hang fails it and not a busy machine.
    EXPECT_GE (elapsed, 900);
    EXPECT_LT (elapsed, 30000) << "the read hung instead of timing out";

    // The cancelled read reached the pedal and ended as the kernel ends a discarded URB.
    const auto record = pedal->getRecord();
    ASSERT_EQ (record.transfers.size(), 1u);
    EXPECT_EQ (record.transfers[0].status, -ENOENT);

    // The pedal still answers afterwards.
    runHandshake();
}

TEST_F (VirtualPedalTest, UnplugFailsTransfersInFlightAndHotplugSeesLeaveAndArrive)
{
    // Has a context of its own and never opens the pedal, so its hot-plug events stay apart from
    // the transfers of the fixture's host.
    RawHost watcher;

    if (! libusb_has_capability (LIBUSB_CAP_HAS_HOTPLUG))
        GTEST_SKIP() << "libusb has no hot-plug support here";

    std::atomic<int> arrived { 0 }, left { 0 };
    // libusb takes a plain C function pointer, and only a lambda without captures converts to one.
    // The counters therefore travel through userData.
    const auto callback = [] (libusb_context*, libusb_device* device, libusb_hotplug_event event, void* userData) -> int
    {
        auto* counters = static_cast<std::pair<std::atomic<int>*, std::atomic<int>*>*> (userData);
        libusb_device_descriptor descriptor {};
        libusb_get_device_descriptor (device, &descriptor);

        if (descriptor.idVendor == 0x9002)
            ++*(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? counters->first : counters->second);

        // Returning 1 would deregister the callback, and the later arrival would be missed.
        return 0;
    };

    std::pair<std::atomic<int>*, std::atomic<int>*> counters { &arrived, &left };
    libusb_hotplug_callback_handle callbackHandle {};
    // Without the enumerate flag libusb does not report devices that are already present, so the
    // arrival counter stays at 0 until plug() is called.
    ASSERT_EQ (libusb_hotplug_register_callback (watcher.context,
                                                 LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
                                                 LIBUSB_HOTPLUG_NO_FLAGS,
                                                 LIBUSB_HOTPLUG_MATCH_ANY,
                                                 LIBUSB_HOTPLUG_MATCH_ANY,
                                                 LIBUSB_HOTPLUG_MATCH_ANY,
                                                 callback,
                                                 &counters,
                                                 &callbackHandle),
               0);

    // Hot-plug callbacks run inside libusb's event handling, and nothing else handles events for
    // this context. The loop does so in slices of 50 ms until the counter moves or 30 seconds have
    // passed.
    const auto waitForEvent = [&watcher] (std::atomic<int>& counter)
    {
        const auto deadline = Clock::now() + std::chrono::seconds (30);

        while (counter.load() == 0 && Clock::now() < deadline)
        {
            timeval timeout { 0, 50000 };
            libusb_handle_events_timeout_completed (watcher.context, &timeout, nullptr);
        }

        return counter.load();
    };

    openPedal();
    // The read blocks, so it gets a thread of its own while this one pulls the plug. Its timeout
    // of 10 seconds is long enough to tell an end by unplugging from an end by timeout.
    auto pendingRead = std::async (std::launch::async, [this]
                                   {
                                       std::uint8_t buffer[4096];
                                       const auto start = Clock::now();
                                       const auto result = host->read (buffer, sizeof (buffer), 10000);
                                       return std::make_pair (result, millisecondsSince (start));
                                   });

    // Gives the other thread time to submit its read; the unplug should meet a transfer in flight.
    std::this_thread::sleep_for (milliseconds (200));
    pedal->unplug();
    // Waits for the thread to finish before the host is used again here.
    const auto [readResult, readTime] = pendingRead.get();
    EXPECT_EQ (readResult, LIBUSB_ERROR_NO_DEVICE);
    std::printf ("[  latency ] the pending read ended %lld ms after it started, with the unplug at 200 ms\n", readTime);
    EXPECT_LT (readTime, 10000) << "the read waited for its own timeout instead of ending at the unplug";
    EXPECT_EQ (waitForEvent (left), 1);

    std::vector<std::uint8_t> reply;
    EXPECT_EQ (host->write (makeShortCommand (0)), LIBUSB_ERROR_NO_DEVICE);

    pedal->plug();
    EXPECT_EQ (waitForEvent (arrived), 1);

    // A handle from before the unplug stays dead; a new one works.
    EXPECT_EQ (host->write (makeShortCommand (0)), LIBUSB_ERROR_NO_DEVICE);
    openPedal();
    runHandshake();

    // The callback holds a pointer to the local counters, so it is taken out before they go out of
    // scope.
    libusb_hotplug_deregister_callback (watcher.context, callbackHandle);
}

//==============================================================================
TEST_F (VirtualPedalTest, ReplyFaultsChangeWhatTheHostReads)
{
    struct Case
    {
        const char* name;
        PedalCommandKind command;
        PedalReplyFault fault;
        // What readReply() returns: a number of bytes, or a negative libusb error.
        int expectedResult;
    };

    const auto withSize = [] (int size)
    {
        PedalReplyFault fault;
        fault.replySize = size;
        return fault;
    };

    PedalReplyFault silent, stalled, slow, stalledCommand;
    silent.noAnswer = true;
    stalled.stallReply = true;
    // Well below the read's timeout of 1000 ms, so the answer comes late but still arrives.
    slow.delayMs = 300;
    stalledCommand.stallCommand = true;

    // A bulk read ends early only at a packet that is not full. 512 bytes fill their packets
    // exactly, so without the zero-length one the read of 4096 bytes would go on waiting. The
    // stalled command differs from the stalled reply: there the write fails, and the read times
    // out because no command was taken.
    const Case cases[] {
        { "WavInfo of 23 bytes", PedalCommandKind::wavInfo, withSize (23), 23 },
        { "WavInfo of 25 bytes", PedalCommandKind::wavInfo, withSize (25), 25 },
        { "DevInfo of 0 bytes", PedalCommandKind::devInfo, withSize (0), 0 },
        { "ReadDataReply of 24 bytes", PedalCommandKind::readWavData, withSize (24), 24 },
        { "DevInfo of 512 bytes ends with a zero-length packet", PedalCommandKind::devInfo, withSize (512), 512 },
        { "no WavInfo", PedalCommandKind::wavInfo, silent, LIBUSB_ERROR_TIMEOUT },
        { "stalled DevInfo", PedalCommandKind::devInfo, stalled, LIBUSB_ERROR_PIPE },
        { "slow WavInfo", PedalCommandKind::wavInfo, slow, 24 },
        { "stalled command", PedalCommandKind::devInfo, stalledCommand, LIBUSB_ERROR_TIMEOUT },
    };

    // Slot 0 stays empty: a phrase asked for would wait to be read before the next case's reply.
    openPedal();

    // All cases share one connection, so each must leave no reply unread. After a stall nothing
    // clears the endpoint; the next case's command is expected to work as it is.
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        pedal->clearFaults();
        pedal->setReplyFault (testCase.command, testCase.fault);

        const auto opcode = static_cast<std::uint32_t> (testCase.command);
        // The enumerator's value is the opcode itself. From 2 upwards the commands carry a record
        // index and a length, so they need the long form.
        const auto command = opcode >= 2 ? makeLongCommand (opcode, 0, 0) : makeShortCommand (opcode);
        const auto writeResult = host->write (command);
        EXPECT_EQ (writeResult, testCase.fault.stallCommand ? LIBUSB_ERROR_PIPE : static_cast<int> (command.size()));

        std::vector<std::uint8_t> reply;
        const auto start = Clock::now();
        EXPECT_EQ (host->readReply (reply), testCase.expectedResult);

        if (testCase.fault.delayMs > 0)
        {
            // The clock starts only after the write has returned, when part of the pedal's delay
            // may have passed. A delay of 300 ms therefore has to show as at least 250.
            EXPECT_GE (millisecondsSince (start), testCase.fault.delayMs - 50);
        }
    }

    // A reply bigger than the read that takes it overflows, as on a real bus.
    pedal->clearFaults();
    ASSERT_EQ (host->write (makeShortCommand (1)), 8);
    std::uint8_t small[8];
    // The waiting WavInfo has 24 bytes and the buffer only 8.
    EXPECT_EQ (host->read (small, sizeof (small)), LIBUSB_ERROR_OVERFLOW);
}

TEST_F (VirtualPedalTest, ASendWithoutAnswerStillTakesItsData)
{
    PedalReplyFault silent;
    silent.noAnswer = true;
    pedal->setReplyFault (PedalCommandKind::sendWavData, silent);
    openPedal();
    runHandshake();

    const auto phrase = makePattern (5000, 5);
    std::vector<std::uint8_t> reply;
    ASSERT_EQ (host->write (makeLongCommand (2, 2, 5000)), 16);
    // The missing reply must not stop the phase: the pedal has accepted the announcement and still
    // takes the 5000 bytes sent next.
    EXPECT_EQ (host->readReply (reply), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ (sendPhrase (phrase, 4096), (std::vector<int> { 4096, 904 }));
    ASSERT_TRUE (pedal->waitForCompletedSendPhases (1, milliseconds (30000)));
    EXPECT_EQ (pedal->getSlot (2), phrase);
}

TEST_F (VirtualPedalTest, AFaultyMemoryStoresAnotherByteThanItReceived)
{
    PedalDataPhaseFault faultyMemory;
    // Counted back from the end of the phrase: 5000 - 2 gives index 4998, the byte changed in the
    // expected copy below.
    faultyMemory.corruptStoredByteFromEnd = 2;
    pedal->setDataPhaseFault (PedalDataDirection::fromHost, faultyMemory);
    openPedal();
    runHandshake();

    const auto phrase = makePattern (5000, 7);
    std::vector<std::uint8_t> reply;
    ASSERT_EQ (host->write (makeLongCommand (2, 3, 5000)), 16);
    host->readReply (reply);
    EXPECT_EQ (sendPhrase (phrase, 4096), (std::vector<int> { 4096, 904 }));
    ASSERT_TRUE (pedal->waitForCompletedSendPhases (1, milliseconds (2000)));

    auto expected = phrase;
    // Flipping all eight bits always gives a different value, whatever byte the pattern has there.
    expected[4998] ^= 0xFF;
    EXPECT_EQ (pedal->getSlot (3), expected);
    EXPECT_EQ (pedal->getSendPhase (0).data, phrase) << "the record keeps what arrived";
}

TEST_F (VirtualPedalTest, DataPhaseFaultsStopThePhaseWhereTheyAreSet)
{
    struct Case
    {
        const char* name;
        PedalDataDirection direction;
        PedalDataPhaseFault fault;
        // One entry per transfer, in order, with the error that ended the phase as the last one.
        // For the case of short reads these are only the first three.
        std::vector<int> expectedResults;
    };

    // Of the block counts, -1 leaves a fault off, and so does 0 for the piece size, so each row of
    // the table turns on a single fault.
    const auto makeFault = [] (int vanish, int stall, int stop, int pieceSize)
    {
        PedalDataPhaseFault fault;
        fault.vanishAfterBlocks = vanish;
        fault.stallAfterBlocks = stall;
        fault.stopAfterBlocks = stop;
        fault.pieceSize = pieceSize;
        return fault;
    };

    const auto toHost = PedalDataDirection::toHost;
    const auto fromHost = PedalDataDirection::fromHost;

    const Case cases[] {
        { "reads come back short", toHost, makeFault (-1, -1, -1, 1000), { 1000, 1000, 1000 } },
        { "reads time out after one block", toHost, makeFault (-1, -1, 1, 0), { 4096, LIBUSB_ERROR_TIMEOUT } },
        { "read stalls after two blocks", toHost, makeFault (-1, 2, -1, 0), { 4096, 4096, LIBUSB_ERROR_PIPE } },
        { "pedal vanishes after one block read", toHost, makeFault (1, -1, -1, 0), { 4096, LIBUSB_ERROR_NO_DEVICE } },
        { "write stalls after one block", fromHost, makeFault (-1, 1, -1, 0), { 4096, LIBUSB_ERROR_PIPE } },
        { "pedal vanishes after two blocks written", fromHost, makeFault (2, -1, -1, 0), { 4096, 4096, LIBUSB_ERROR_NO_DEVICE } },
    };

    const auto phrase = makePattern (10000, 6);
    pedal->setSlot (0, phrase);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        // The case before may have ended with the pedal gone from the bus, so it is plugged in
        // again. Faults and record are cleared as well, because the check for exactly one send
        // phase counts from the start of the case.
        pedal->plug();
        pedal->clearFaults();
        pedal->clearRecord();
        pedal->setDataPhaseFault (testCase.direction, testCase.fault);
        openPedal();
        runHandshake();

        std::vector<std::uint8_t> reply;
        std::vector<int> results;

        if (testCase.direction == toHost)
        {
            ASSERT_EQ (host->write (makeLongCommand (3, 0, 0)), 16);
            ASSERT_EQ (host->readReply (reply), 8);
            std::vector<std::uint8_t> exported;
            results = readPhrase (exported, 10000, 4096);
            // Pieces of 1000 bytes take ten reads for the whole phrase, while the table lists
            // three. The failing cases are no longer than their lists and stay uncut.
            results.resize (std::min (results.size(), testCase.expectedResults.size()));

            // Whatever arrived before the fault is the phrase's beginning.
            const auto received = static_cast<std::size_t> (std::max (0, results[0]));
            EXPECT_TRUE (std::equal (exported.begin(), exported.begin() + static_cast<std::ptrdiff_t> (received), phrase.begin()));
        }
        else
        {
            ASSERT_EQ (host->write (makeLongCommand (2, 1, 10000)), 16);
            host->readReply (reply);
            results = sendPhrase (phrase, 4096);

            const auto record = pedal->getRecord();
            ASSERT_EQ (record.sendPhases.size(), 1u);
            // A phase that was cut off must not store anything: slot 1 is filled by no case, so it
            // has to be still without a phrase.
            EXPECT_FALSE (record.sendPhases[0].complete);
            EXPECT_FALSE (pedal->getSlot (1).has_value());
        }

        EXPECT_EQ (results, testCase.expectedResults);
        // Only the vanishing faults take the pedal off the bus; after a stall or a stop it is
        // still there.
        EXPECT_EQ (pedal->isPlugged(), testCase.fault.vanishAfterBlocks < 0);
        host.reset();
    }
}

TEST_F (VirtualPedalTest, CommandsThePedalDoesNotKnowAreRecordedAndIgnored)
{
    openPedal();
    // Three ways to be wrong: another third letter in the magic, an opcode that does not exist,
    // and opcode 3 with 8 bytes instead of the 16 it needs.
    const std::vector<std::uint8_t> badMagic { 'C', 'M', 'X', 0, 0, 0, 0, 0 };
    const std::vector<std::uint8_t> unknownOpcode { 'C', 'M', 'D', 0, 9, 0, 0, 0 };
    const std::vector<std::uint8_t> truncatedRead { 'C', 'M', 'D', 0, 3, 0, 0, 0 };

    for (const auto* command : { &badMagic, &unknownOpcode, &truncatedRead })
    {
        std::vector<std::uint8_t> reply;
        ASSERT_EQ (host->write (*command), 8);
        // The transfer itself succeeds and only the answer is missing. 200 ms keep the three
        // expected timeouts short.
        EXPECT_EQ (host->readReply (reply, 200), LIBUSB_ERROR_TIMEOUT);
    }

    const auto record = pedal->getRecord();
    ASSERT_EQ (record.commands.size(), 3u);

    for (const auto& command : record.commands)
        EXPECT_FALSE (command.understood);

    EXPECT_EQ (record.commands[0].wireBytes, badMagic);
}

TEST_F (VirtualPedalTest, AnUnreadPhraseOutlivesItsConnectionUntilItIsReadOrThePortIsReset)
{
    const auto phrase = makePattern (10000, 5);
    pedal->setSlot (0, phrase);

    // The pass that reads everything out comes first and leaves nothing waiting, so the second
    // pass starts with a pedal that answers its handshake normally.
    for (const bool resetFirst : { false, true })
    {
        SCOPED_TRACE (resetFirst ? "port reset" : "read out");
        openPedal();
        runHandshake();
        std::vector<std::uint8_t> reply;
        ASSERT_EQ (host->write (makeLongCommand (3, 0, 0)), 16);
        ASSERT_EQ (host->readReply (reply), 8);
        std::uint8_t firstBlock[4096];
        ASSERT_EQ (host->read (firstBlock, 4096), 4096);

        // The host goes away with two pieces of the phrase unread; the next one meets them first.
        openPedal();

        if (resetFirst)
        {
            ASSERT_EQ (libusb_reset_device (host->handle), 0);
        }

        // The pedal accepts the command although 5904 bytes of the phrase are still waiting, and
        // queues its answer behind them.
        ASSERT_EQ (host->write (makeShortCommand (0)), 8);

        if (! resetFirst)
        {
            // Even a read meant for a reply gets the phrase: 4096 bytes from offset 4096, then the
            // last 1808 from offset 8192. After a port reset both are gone and the DevInfo comes
            // at once.
            ASSERT_EQ (host->readReply (reply), 4096);
            EXPECT_TRUE (std::equal (reply.begin(), reply.end(), phrase.begin() + 4096));
            ASSERT_EQ (host->readReply (reply), 1808);
            EXPECT_TRUE (std::equal (reply.begin(), reply.end(), phrase.begin() + 8192));
        }

        ASSERT_EQ (host->readReply (reply), 16) << "the DevInfo reply comes after the rest of the phrase";
        EXPECT_EQ (std::string (reply.begin(), reply.begin() + 6), "VPEDAL");
    }
}

TEST_F (VirtualPedalTest, AnAnnouncedPhraseTakesCommandsAsItsBytesUntilThePortIsReset)
{
    const auto oldPhrase = makePattern (3000, 8);
    pedal->setSlot (0, oldPhrase);
    openPedal();
    runHandshake();
    std::vector<std::uint8_t> reply;
    // Announces 10000 bytes, of which only 4096 follow, so the pedal is still waiting for 5904
    // when the connection changes.
    ASSERT_EQ (host->write (makeLongCommand (2, 0, 10000)), 16);
    host->readReply (reply);
    ASSERT_EQ (host->write (makePattern (4096, 7)), 4096);

    // Another connection's command is taken as more of the phrase, and nothing answers it.
    openPedal();
    ASSERT_EQ (host->write (makeShortCommand (0)), 8);
    EXPECT_EQ (host->readReply (reply), LIBUSB_ERROR_TIMEOUT);

    auto record = pedal->getRecord();
    ASSERT_EQ (record.sendPhases.size(), 1u);
    // 4096 bytes of the phrase and the 8 of the command that was swallowed.
    EXPECT_EQ (record.sendPhases[0].bytesReceived, 4104u);

    // A port reset ends the phase: commands are commands again, and the slot keeps its old phrase.
    ASSERT_EQ (libusb_reset_device (host->handle), 0);
    runHandshake();

    record = pedal->getRecord();
    EXPECT_EQ (record.resets, 1);
    EXPECT_FALSE (record.sendPhases[0].complete);
    // Still 4104 after the handshake that followed the reset, so its two commands were no longer
    // counted as data.
    EXPECT_EQ (record.sendPhases[0].bytesReceived, 4104u);
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
}
