/*
 * Checks the USB device manager against virtual pedals: what it lists, whom it tells of a change,
 * and on which thread. A test usually plugs its pedals first, then makes the manager, adds filters
 * and listeners, and pumps the message loop until an expected change is heard. Changes are
 * recorded by a listener whose history is compared as a whole, so a duplicate shows up as well as
 * a loss. The last test also runs a blocking transfer on a second thread, to show that exchanges
 * and hot-plug news do not hold each other up.
 */
#include "UsbTestBus.h"
#include "protocol/PedalExchange.h"
#include "usb/LibUSBDevice.h"
#include "usb/UsbDeviceChangeSource.h"

#include <gtest/gtest.h>

#include <thread>

using namespace UsbTestBus;

namespace
{
constexpr juce::uint16 pedalVendorId = 0x9002;
constexpr juce::uint16 pedalProductId = 0x0084;

/** Remembers every change it hears and whether it heard it on the message thread. */
class RecordingListener final : public juce::ZelkLibUSBManager::Listener
{
public:
    // Listeners given the same log write their id beside each code, which makes the order between
    // them visible. Without a log, a listener keeps only its own history.
    explicit RecordingListener (std::vector<std::pair<int, int>>* sharedLog = nullptr, int listenerId = 0)
        : log (sharedLog)
        , id (listenerId)
    {
    }

    void usbDeviceChanged (int changeCode) override
    {
        const juce::ScopedLock lock (changesLock);
        changes.push_back (changeCode);
        // Once false this stays false, so a single call on a wrong thread is still known at the
        // end of the test.
        allOnMessageThread = allOnMessageThread && juce::MessageManager::existsAndIsCurrentThread();

        if (log != nullptr)
            log->emplace_back (id, changeCode);
    }

    std::vector<int> getChanges() const
    {
        const juce::ScopedLock lock (changesLock);
        return changes;
    }

    bool heardEverythingOnTheMessageThread() const
    {
        const juce::ScopedLock lock (changesLock);
        return allOnMessageThread;
    }

    bool hasHeard (int changeCode) const
    {
        // Searches a copy taken under the lock, so the lock is not held during the search.
        const auto heard = getChanges();
        return std::find (heard.begin(), heard.end(), changeCode) != heard.end();
    }

private:
    juce::CriticalSection changesLock;
    std::vector<int> changes;
    bool allOnMessageThread = true;
    std::vector<std::pair<int, int>>* log;
    int id;
};

// Sets just the ids and the address; the rest keeps the config's defaults, among them the bus
// number and strings that the expectations below rely on.
PedalDeviceConfig deviceWithIds (juce::uint16 vendorId, juce::uint16 productId, int deviceAddress)
{
    PedalDeviceConfig config;
    config.vendorId = vendorId;
    config.productId = productId;
    config.deviceAddress = deviceAddress;
    return config;
}
} // namespace

//==============================================================================
TEST (ZelkLibUSBManager, ListsAMatchingDeviceWithItsTrimmedStringsDescriptionAndIdentifier)
{
    PedalDeviceConfig config;
    // Bus and address appear as two hex digits each, so 1 and 5 give 0105 in the description and
    // "01 05" in the identifier. The strings carry spaces and a tab at their ends to show that
    // they are trimmed.
    config.busNumber = 1;
    config.deviceAddress = 5;
    config.manufacturer = "  Maker ";
    config.product = "Pedal\t";
    config.serialNumber = " VP0001";

    ScopedPedal pedal (config);
    ScopedManager usb;
    usb->addDeviceFilter (pedalVendorId, pedalProductId);

    const auto devices = usb->getDeviceList();
    ASSERT_EQ (devices.size(), 1);

    const auto& info = devices.getReference (0);
    EXPECT_EQ (info.vendorId, pedalVendorId);
    EXPECT_EQ (info.productId, pedalProductId);
    EXPECT_EQ (info.busNumber, 1);
    EXPECT_EQ (info.deviceAddress, 5);
    EXPECT_EQ (info.manufacturer, "Maker");
    EXPECT_EQ (info.product, "Pedal");
    EXPECT_EQ (info.serialNumber, "VP0001");
    EXPECT_EQ (info.description, "Maker - Pedal - 0105");
    EXPECT_EQ (info.identifier, "9002 0084 01 05");

    EXPECT_EQ (usb->getDeviceList(), devices) << "nothing changed, so the same list";
    // Two listings were made above, hence two opens. The closes are waited for instead of compared
    // at once, because the pedal learns of them with a delay.
    EXPECT_EQ (pedal->getRecord (false).opens, 2) << "every listing opens the device briefly";
    EXPECT_TRUE (waitForCloses (pedal.get(), 2));
}

TEST (ZelkLibUSBManager, ADeviceWithoutStringsStillGetsItsSeparatorsAndPlace)
{
    PedalDeviceConfig config;
    // Values whose hex and decimal forms differ: 0x12 is 18 and 0x7F is 127, so 127F can only come
    // from hex formatting.
    config.busNumber = 0x12;
    config.deviceAddress = 0x7F;
    config.manufacturer.clear();
    config.product.clear();
    config.serialNumber.clear();

    ScopedPedal pedal (config);
    ScopedManager usb;
    usb->addDeviceFilter (pedalVendorId, pedalProductId);

    const auto devices = usb->getDeviceList();
    ASSERT_EQ (devices.size(), 1);
    // Both separators stay although the maker and product are empty: nothing, " - ", nothing, " -
    // ", then the place.
    EXPECT_EQ (devices[0].description, " -  - 127F");
    EXPECT_EQ (devices[0].identifier, "9002 0084 12 7F");
    EXPECT_TRUE (devices[0].serialNumber.isEmpty());
}

TEST (ZelkLibUSBManager, APedalThisUserMayNotOpenIsListedWithItsErrorAndNoDescription)
{
    ScopedPedal denied (deviceWithIds (pedalVendorId, pedalProductId, 6));
    ScopedPedal usable (deviceWithIds (pedalVendorId, pedalProductId, 7));
    ScopedManager usb;
    usb->addDeviceFilter (pedalVendorId, pedalProductId);

    // Declared after the pedals and the manager, so it is undone first, while the device node it
    // changed still belongs to a plugged pedal.
    ScopedAccessDenial denial (denied.get());
    ASSERT_TRUE (denial.isInPlace());

    auto devices = usb->getDeviceList();
    ASSERT_EQ (devices.size(), 2);
    // Sorted by address so that the checks do not depend on the order of enumeration: index 0 is
    // the denied pedal at 6, index 1 the usable one at 7.
    std::sort (devices.begin(), devices.end(), [] (const auto& a, const auto& b)
               {
                   return a.deviceAddress < b.deviceAddress;
               });

    EXPECT_EQ (devices[0].identifier, "9002 0084 01 06");
    EXPECT_EQ (devices[0].openError, LIBUSB_ERROR_ACCESS);
    EXPECT_FALSE (devices[0].isAccessible());
    EXPECT_TRUE (devices[0].description.isEmpty()) << "the window lists only devices it could open";
    EXPECT_TRUE (devices[0].product.isEmpty());

    EXPECT_EQ (devices[1].openError, LIBUSB_SUCCESS);
    EXPECT_TRUE (devices[1].isAccessible());
    EXPECT_EQ (devices[1].description, "Maker - Pedal - 0107");
}

TEST (ZelkLibUSBManager, ListsOnlyDevicesWhoseIdsMatchAFilter)
{
    // Shares the product id with the first filter and differs in the vendor id alone, so a match
    // on half of the pair would be caught here.
    ScopedPedal stranger (deviceWithIds (0x1234, 0x0084, 2));
    ScopedManager usb;

    usb->addDeviceFilter (pedalVendorId, pedalProductId);
    usb->addDeviceFilter (0x9002, 0x0085);
    EXPECT_TRUE (usb->getDeviceList().isEmpty()) << "the only device on the bus matches no filter";
    EXPECT_EQ (stranger->getRecord (false).opens, 0) << "a device that matches no filter is not even opened";

    ScopedPedal pedal (deviceWithIds (pedalVendorId, pedalProductId, 3));
    ScopedPedal sibling (deviceWithIds (0x9002, 0x0085, 4));
    // These two pedals were plugged after the manager was made, so the listing is repeated until
    // both have turned up. The stranger is still on the bus and must not raise the count to three.
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        return usb->getDeviceList().size() == 2;
                                    },
                                    std::chrono::seconds (30)));

    // A filter added twice does not list a device twice.
    usb->addDeviceFilter (pedalVendorId, pedalProductId);

    juce::StringArray identifiers;
    for (const auto& info : usb->getDeviceList())
        identifiers.add (info.identifier);

    // Sorted as text, so 0084 comes before 0085 whatever order the devices were found in.
    identifiers.sort (false);
    EXPECT_EQ (identifiers, juce::StringArray ({ "9002 0084 01 03", "9002 0085 01 04" }));
}

TEST (ZelkLibUSBManager, TellsEveryListenerInTheOrderTheyWereAdded)
{
    ScopedManager usb;

    std::vector<std::pair<int, int>> log;
    RecordingListener first (&log, 1);
    RecordingListener second (&log, 2);

    usb->addListener (&first);
    usb->addListener (&second);
    usb->addListener (&first);
    // Called directly, so neither a pedal nor the message loop is involved, and the log is
    // complete when the call returns. The first listener was added twice and is told twice: ids 1,
    // 2, 1, each with the code 2 for a removal.
    usb->handleDeviceChange (juce::ZelkLibUSBManager::deviceRemoved);

    const std::vector<std::pair<int, int>> expected { { 1, 2 }, { 2, 2 }, { 1, 2 } };
    EXPECT_EQ (log, expected);
}

//==============================================================================
TEST (ZelkLibUSBManagerHotPlug, UnplugAndPlugReachTheListenerOnTheMessageThread)
{
    ScopedPedal pedal;
    ScopedManager usb;
    usb->addDeviceFilter (pedalVendorId, pedalProductId);

    RecordingListener listener;
    usb->addListener (&listener);
    ASSERT_EQ (usb->getDeviceList().size(), 1);

    pedal->unplug();
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        return listener.hasHeard (juce::ZelkLibUSBManager::deviceRemoved);
                                    },
                                    std::chrono::seconds (30)));
    EXPECT_TRUE (usb->getDeviceList().isEmpty());

    pedal->plug();
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        return listener.hasHeard (juce::ZelkLibUSBManager::deviceArrived);
                                    },
                                    std::chrono::seconds (30)));
    EXPECT_EQ (usb->getDeviceList().size(), 1);

    // The waits above would also pass if a change were reported twice; comparing the whole history
    // demands exactly one removal followed by one arrival.
    EXPECT_EQ (listener.getChanges(), (std::vector<int> { juce::ZelkLibUSBManager::deviceRemoved, juce::ZelkLibUSBManager::deviceArrived }));
    EXPECT_TRUE (listener.heardEverythingOnTheMessageThread());
}

TEST (ZelkLibUSBManagerHotPlug, NoChangeReachesAListenerAfterTheManagerIsDeleted)
{
    ScopedPedal pedal;
    RecordingListener listener;

    // Taken without ScopedManager because this manager has to go in the middle of the test. The
    // listener is declared earlier and outlives it.
    juce::ZelkLibUSBManager::getInstance()->addListener (&listener);
    pedal->unplug();

    // The message loop is not pumped, so the change found on libusb's side waits in the queue.
    juce::Thread::sleep (500);
    juce::ZelkLibUSBManager::deleteInstance();
    // Asks without creating, since getInstance() would make a new manager and hide whether the old
    // one had gone.
    EXPECT_EQ (juce::ZelkLibUSBManager::getInstanceWithoutCreating(), nullptr);

    // Nor does the old manager's news reach a new one.
    ScopedManager usb;
    usb->addListener (&listener);

    // Gives anything left in the queue the chance to be delivered, now that a new manager has the
    // same listener.
    pumpMessagesFor (std::chrono::milliseconds (500));
    EXPECT_TRUE (listener.getChanges().empty());
}

TEST (ZelkLibUSBManagerHotPlug, WithoutHotPlugEventsAChangeIsFoundByReenumeratingOnceASecond)
{
    ScopedPedal pedal;

    // The flag is static, so it is set just while this manager is made and cleared straight after;
    // otherwise later tests would inherit it.
    juce::UsbDeviceChangeSource::preferPolling = true;
    ScopedManager usb;
    juce::UsbDeviceChangeSource::preferPolling = false;

    RecordingListener listener;
    usb->addListener (&listener);

    // Nothing changes, nothing is reported.
    pumpMessagesFor (std::chrono::milliseconds (1500));
    EXPECT_TRUE (listener.getChanges().empty());

    pedal->unplug();
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        // Waits on the number of changes, not on a code, because
                                        // removal and arrival are both reported as
                                        // devNodesChanged. Waiting for the first before plugging
                                        // again keeps the two from falling between the same pair
                                        // of enumerations.
                                        return listener.getChanges().size() == 1;
                                    },
                                    std::chrono::seconds (30)));

    pedal->plug();
    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        return listener.getChanges().size() == 2;
                                    },
                                    std::chrono::seconds (30)));

    EXPECT_EQ (listener.getChanges(), (std::vector<int> { juce::ZelkLibUSBManager::devNodesChanged, juce::ZelkLibUSBManager::devNodesChanged }));
    EXPECT_TRUE (listener.heardEverythingOnTheMessageThread());
}

TEST (ZelkLibUSBManagerHotPlug, ExchangesTransferApartFromTheHotPlugContextAndHotPlugGoesOnDuringAndAfterThem)
{
    ScopedPedal silentPedal;
    silentPedal->setReplyFault (PedalCommandKind::devInfo, { true });

    ScopedManager usb;
    usb->addDeviceFilter (pedalVendorId, pedalProductId);

    ASSERT_NE (usb->getTransferContext(), nullptr);
    EXPECT_NE (usb->getTransferContext(), usb->getContext()) << "the manager's thread would reap every transfer";

    RecordingListener listener;
    usb->addListener (&listener);

    // Reads that wait for an answer that never comes, one after the other, keep a transfer in flight
    // while the next pedal arrives.
    LibUSBDevice waiting (usb->getTransferContext());
    // The silent pedal is the only one on the bus at this point, so no other can be opened here.
    ASSERT_TRUE (waiting.open (pedalVendorId, pedalProductId, 0xFF, 0xFF) && waiting.configure());

    std::atomic<bool> keepReading { true };
    std::atomic<bool> readInFlight { false };
    std::atomic<int> readResult { 0 };

    // One command is sent and then only reads follow. The flag is raised just before each read and
    // lowered after it, so the main thread can tell when the reader is waiting.
    std::thread reader ([&]
                        {
                            juce::uint8 command[CommandPacket::shortSize] {};
                            waiting.write (command, CommandPacket::makeShort (opDevInfo).writeTo (command), 1000);

                            while (keepReading.load())
                            {
                                juce::uint8 reply[64] {};
                                readInFlight = true;
                                readResult = waiting.read (reply, (int) sizeof (reply));
                                readInFlight = false;
                            }
                        });

    ASSERT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        return readInFlight.load();
                                    },
                                    std::chrono::seconds (10)));

    // Added unplugged, so that its arrival happens at the plug() below, when a read is known to
    // have started. Address 6 lets it be opened by its place later.
    ScopedPedal latecomer (deviceWithIds (pedalVendorId, pedalProductId, 6), false);
    latecomer->plug();

    auto heardWhileTransferring = false;
    const auto heardArrival = pumpMessagesUntil ([&]
                                                 {
                                                     // Sampled on each test of the condition, so the
                                                     // value left at the end belongs to the round in
                                                     // which the arrival was seen.
                                                     heardWhileTransferring = readInFlight.load();
                                                     return listener.hasHeard (juce::ZelkLibUSBManager::deviceArrived);
                                                 },
                                                 std::chrono::seconds (10));
    // The reader leaves its loop after the current read returns. It is joined before the next
    // ASSERT, because that may return from the test, and destroying a joinable std::thread ends
    // the process.
    keepReading = false;
    reader.join();

    ASSERT_TRUE (heardArrival);
    EXPECT_TRUE (heardWhileTransferring);
    // Holds the result of the last read: it ran out of time, and was neither answered nor broken
    // off by the hot-plug work.
    EXPECT_EQ (readResult.load(), LIBUSB_ERROR_TIMEOUT);

    // A pedal that came after the contexts were made is found and served in the transfer context.
    {
        // The inner scope ends this device's life before its pedal is unplugged below.
        LibUSBDevice device (usb->getTransferContext());
        ASSERT_TRUE (device.open (pedalVendorId, pedalProductId, 1, 6) && device.configure());
        EXPECT_TRUE (PedalExchange::runHandshake (device).succeeded());
    }

    latecomer->unplug();
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    {
                                        return listener.hasHeard (juce::ZelkLibUSBManager::deviceRemoved);
                                    },
                                    std::chrono::seconds (10)));
    // The silent pedal is still plugged in and remains as the one listed device.
    EXPECT_EQ (usb->getDeviceList().size(), 1);
    EXPECT_TRUE (listener.heardEverythingOnTheMessageThread());
}
