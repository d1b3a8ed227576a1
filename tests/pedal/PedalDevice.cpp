/*
 * Plays the kernel's side of a USB device node for a simulated pedal: ioctls sent to the node
 * arrive as umockdev signals and are answered from here. An accepted URB goes straight into its
 * connection's finished queue or, on an IN endpoint, waits in pendingIn until the model has bytes
 * for it; a later reap request hands it back to the client. One mutex, `lock`, guards the record,
 * the connections and the URB queues. A process-wide testbed lock guards changes to umockdev's
 * device tree and is taken before `lock` wherever both are held. Plugging raises a generation
 * number, so connections opened before it stay dead.
 */
#include "PedalDevice.h"

#include <umockdev.h>

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace
{
// Bit 7 of an endpoint address marks the IN direction, so these two are the OUT and IN sides of
// endpoint number 1.
constexpr std::uint8_t commandEndpoint = 0x01;
constexpr std::uint8_t replyEndpoint = 0x81;
constexpr int setupPacketSize = 8;
constexpr int highSpeed = 3; // enum usb_device_speed: USB_SPEED_HIGH

/** Without scatter-gather libusb splits big bulk transfers into 16 KiB URBs, which the pedal would have
    to join again; with it, every transfer is one URB. */
constexpr std::uint32_t capabilities = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION
                                       | USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_SCATTER_GATHER
                                       | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

/** The device node is a regular file, so poll() always reports it ready and libusb asks for finished
    URBs in a tight loop. Saying "nothing yet" this much later keeps that loop from eating a core. */
constexpr guint emptyReapDelayMs = 1;

/** How often the worker looks for device nodes that were closed while nothing else happened. */
constexpr guint closedConnectionSweepMs = 100;

/** umockdev's testbed is not made for changes from several threads at once. */
std::mutex& getTestbedLock()
{
    // A function-local static, so all pedals in the process share one lock and its initialisation
    // is thread-safe.
    static std::mutex lock;
    return lock;
}

// Ends an ioctl with its return value and a positive errno, 0 for success. URB status fields are
// different: they carry negative errno values such as -EPIPE.
void complete (UMockdevIoctlClient* client, long result, int error)
{
    umockdev_ioctl_client_complete (client, result, error);
}

/** The memory an ioctl's pointer argument points to, as a local copy that completion writes back. */
UMockdevIoctlData* resolveArgument (UMockdevIoctlData* argument, std::size_t size)
{
    // The result is a new reference that the caller must release, or null when the memory cannot
    // be reached.
    return umockdev_ioctl_data_resolve (argument, 0, size, nullptr);
}
} // namespace

//==============================================================================
struct PedalDevice::Urb
{
    // Both blocks are references from resolving client memory. They live as long as the URB sits
    // in pendingIn or a finished queue, because its result is written into them long after the
    // submission was answered.
    ~Urb()
    {
        if (bufferData != nullptr)
            g_object_unref (bufferData);

        if (urbData != nullptr)
            g_object_unref (urbData);
    }

    usbdevfs_urb& fields() const noexcept { return *reinterpret_cast<usbdevfs_urb*> (urbData->data); }
    // Null for a zero-length URB, so callers must not copy through it without checking the length
    // first.
    std::uint8_t* buffer() const noexcept { return bufferData != nullptr ? bufferData->data : nullptr; }

    UMockdevIoctlClient* owner = nullptr;
    UMockdevIoctlData* urbData = nullptr;
    UMockdevIoctlData* bufferData = nullptr;
    // Where the usbdevfs_urb lies in the client's own address space. USBDEVFS_DISCARDURB names a
    // URB by this address.
    gulong clientAddress = 0;
    unsigned char type = 0;
    std::uint8_t endpoint = 0;
    int length = 0;
    // Bytes copied into the buffer so far. It survives between calls of serveInUrbs(), so a
    // transfer can be filled over several rounds.
    int filled = 0;
    // The earliest time at which reapUrb() may hand the URB out. A later time is how a slow answer
    // is simulated.
    Clock::time_point readyAt;
    bool tookDataPhaseBytes = false;
};

struct PedalDevice::Connection
{
    // The device generation at the time the connection was made; isGoneFor() compares it with the
    // current one.
    int generation = 0;
    // Set by a successful reap and cleared by the next empty reap or, while the device is present,
    // by any other request. It decides whether an empty reap is answered at once or delayed.
    bool lastReapSucceeded = false;
    std::deque<std::shared_ptr<Urb>> finished;
};

struct PedalDevice::DeferredReap
{
    // A strong reference, unlike the weak ones of the signals and the sweep: the client is blocked
    // in an ioctl, so the device must live until the timer has fired.
    std::shared_ptr<PedalDevice> device;
    UMockdevIoctlClient* client = nullptr;
};

//==============================================================================
PedalDevice::PedalDevice (UMockdevTestbed* testbedToUse, const PedalDeviceConfig& configToUse, JobPoster postJobToUse)
    : config (configToUse)
    , descriptors (configToUse)
    , testbed (testbedToUse)
    , postJob (std::move (postJobToUse))
    , model (record, configToUse.maxPacketSize)
{
}

PedalDevice::~PedalDevice()
{
    // These are the references that getConnection() took, one for each map entry.
    for (auto& entry : connections)
        g_object_unref (entry.first);

    if (handler != nullptr)
        g_object_unref (handler);
}

// Needs an object already owned by a shared_ptr, so it cannot run in the constructor: there
// weak_from_this() would be empty and every callback would find no device. Throws if umockdev
// refuses the node.
void PedalDevice::attachHandler()
{
    handler = umockdev_ioctl_base_new();

    // The handler may outlive this object on the worker thread; each signal holds a weak reference.
    const auto connect = [this] (const char* signal, GCallback callback)
    {
        g_signal_connect_data (
            handler,
            signal,
            callback,
            new std::weak_ptr<PedalDevice> (weak_from_this()),
            [] (gpointer data, GClosure*)
            {
                delete static_cast<std::weak_ptr<PedalDevice>*> (data);
            },
            GConnectFlags (0));
    };

    connect ("handle-ioctl", G_CALLBACK (handleIoctlCallback));
    connect ("client-connected", G_CALLBACK (clientConnectedCallback));
    connect ("client-vanished", G_CALLBACK (clientVanishedCallback));

    GError* error = nullptr;
    std::lock_guard<std::mutex> testbedGuard (getTestbedLock());

    if (! umockdev_testbed_attach_ioctl (testbed, descriptors.getDeviceNode().c_str(), handler, &error))
    {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error (&error);
        throw std::runtime_error ("cannot serve " + descriptors.getDeviceNode() + ": " + message);
    }
}

// The order matters: unplugging first ends the transfers in flight while the handler is still
// attached, then the job poster is dropped, and only then does the node lose its handler.
void PedalDevice::shutDown()
{
    unplug();

    {
        // vanishLocked() reads postJob under the same lock, so after this block no new removal job
        // can be posted.
        std::lock_guard<std::mutex> guard (lock);
        postJob = nullptr;
    }

    if (handler != nullptr)
    {
        std::lock_guard<std::mutex> testbedGuard (getTestbedLock());
        umockdev_testbed_detach_ioctl (testbed, descriptors.getDeviceNode().c_str(), nullptr);
    }
}

//==============================================================================
void PedalDevice::plug()
{
    std::lock_guard<std::mutex> testbedGuard (getTestbedLock());

    {
        std::lock_guard<std::mutex> guard (lock);

        // Plugging a pedal that is already connected changes nothing, not even the generation.
        if (connected)
            return;
    }

    // A pedal that vanished by itself may still wait to be taken out.
    takeOutOfTestbed();

    {
        std::lock_guard<std::mutex> guard (lock);
        // State is set before the device is added, because a client may open the node as soon as
        // it exists. The raised generation makes connections left from an earlier plug count as
        // gone, even though the device is connected again.
        connected = true;
        ++generation;
        model.resetExchange();
        noteChange();
    }

    GError* error = nullptr;

    if (! umockdev_testbed_add_from_string (testbed, descriptors.makeUmockdevRecord (1).c_str(), &error))
    {
        const std::string message = error != nullptr ? error->message : "unknown error";
        g_clear_error (&error);
        std::lock_guard<std::mutex> guard (lock);
        // Rolls back only the connected flag. The generation stays raised, which does no harm
        // because it is only compared for equality.
        connected = false;
        throw std::runtime_error ("cannot add the pedal to the testbed: " + message);
    }

    inTestbed = true;
    umockdev_testbed_uevent (testbed, ("/sys" + descriptors.getDevicePath()).c_str(), "add");

    std::lock_guard<std::mutex> guard (lock);
    // Set after the "add" event went out, so isPlugged() turns true only once the event has been
    // sent.
    announced = true;
    noteChange();
}

void PedalDevice::unplug()
{
    std::lock_guard<std::mutex> testbedGuard (getTestbedLock());

    {
        std::lock_guard<std::mutex> guard (lock);

        // A pedal that vanished by itself is already disconnected and may only need taking out of
        // the testbed, which the call below does either way.
        if (connected)
            disconnectLocked (Clock::now());
    }

    takeOutOfTestbed();
}

bool PedalDevice::isPlugged() const
{
    std::lock_guard<std::mutex> guard (lock);
    // After the pedal vanishes by itself, this is false at once, while isOnBus() stays true until
    // the removal job has run.
    return connected && announced;
}

void PedalDevice::setClaimedElsewhere (bool isClaimedElsewhere)
{
    // An atomic, so it needs no lock. It affects later claim requests, which then fail with EBUSY.
    claimedElsewhere = isClaimedElsewhere;
}

bool PedalDevice::isOnBus() const
{
    std::lock_guard<std::mutex> guard (lock);
    return announced;
}

// The caller holds the testbed lock, which guards inTestbed, and must not hold `lock`, because
// this method takes it at the end. A second call does nothing.
void PedalDevice::takeOutOfTestbed()
{
    if (! inTestbed)
        return;

    // The event reads the device's uevent file, so it goes out while the device is still there.
    const auto sysfsPath = "/sys" + descriptors.getDevicePath();
    umockdev_testbed_uevent (testbed, sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device (testbed, sysfsPath.c_str());
    inTestbed = false;

    std::lock_guard<std::mutex> guard (lock);
    announced = false;
    noteChange();
}

void PedalDevice::disconnectLocked (Clock::time_point now)
{
    // The caller holds `lock`. Once this is false, isGoneFor() holds for every connection, so new
    // requests get ENODEV, yet finished URBs can still be reaped.
    connected = false;

    // umockdev cannot raise POLLERR on the node, so transfers in flight end here, as the kernel ends them
    // when a device goes away.
    while (! pendingIn.empty())
    {
        // finishInUrb() moves the URB to its owner's finished queue, where the client finds it
        // with -ESHUTDOWN and the bytes received so far. The local copy keeps the URB alive across
        // pop_front().
        auto urb = pendingIn.front();
        pendingIn.pop_front();
        finishInUrb (urb, -ESHUTDOWN, now);
    }

    model.resetExchange();
    noteChange();
}

// Simulates a pedal that drops off the bus by itself. The caller holds `lock`, so the testbed lock
// cannot be taken here: plug() and unplug() take the two in the opposite order and could deadlock.
// The removal is therefore posted as a job that takes them in the right order.
void PedalDevice::vanishLocked (Clock::time_point now)
{
    disconnectLocked (now);

    if (postJob == nullptr)
        return;

    postJob ([device = shared_from_this()]
             {
                 std::lock_guard<std::mutex> testbedGuard (getTestbedLock());

                 {
                     std::lock_guard<std::mutex> guard (device->lock);

                     // plug() may have run before this job. It has then already removed the old
                     // device and added a new one, which must stay.
                     if (device->connected)
                         return;
                 }

                 device->takeOutOfTestbed();
             });
}

//==============================================================================
PedalRecord PedalDevice::getRecord (bool withData) const
{
    std::lock_guard<std::mutex> guard (lock);

    if (withData)
        return record;

    // Copies field by field so that the payload of the send phases stays behind. A field added to
    // PedalRecord must be added here too, or callers that pass false see only its default value.
    PedalRecord copy;
    copy.commands = record.commands;
    copy.transfers = record.transfers;
    copy.readPhases = record.readPhases;
    copy.opens = record.opens;
    copy.closes = record.closes;
    copy.setConfigurations = record.setConfigurations;
    copy.setInterfaces = record.setInterfaces;
    copy.claimedInterfaces = record.claimedInterfaces;
    copy.releasedInterfaces = record.releasedInterfaces;
    copy.clearedHalts = record.clearedHalts;
    copy.resets = record.resets;
    copy.controlTransfers = record.controlTransfers;
    copy.unhandledRequests = record.unhandledRequests;

    for (const auto& phase : record.sendPhases)
    {
        PedalSendPhaseRecord phaseCopy;
        phaseCopy.recordIndex = phase.recordIndex;
        phaseCopy.announcedLength = phase.announcedLength;
        phaseCopy.bytesReceived = phase.bytesReceived;
        phaseCopy.transferSizes = phase.transferSizes;
        phaseCopy.complete = phase.complete;
        copy.sendPhases.push_back (std::move (phaseCopy));
    }

    return copy;
}

PedalSendPhaseRecord PedalDevice::getSendPhase (std::size_t index) const
{
    std::lock_guard<std::mutex> guard (lock);
    // An index past the end gives an empty record rather than an error, so a caller may ask for a
    // phase that has not begun.
    return index < record.sendPhases.size() ? record.sendPhases[index] : PedalSendPhaseRecord();
}

void PedalDevice::clearRecord()
{
    std::lock_guard<std::mutex> guard (lock);

    // The model keeps positions into the phase lists, so open phases end with the record they live in.
    model.resetExchange();
    record = {};
    noteChange();
}

bool PedalDevice::waitUntil (const std::function<bool (const PedalRecord&)>& condition, std::chrono::milliseconds timeout) const
{
    // The condition runs with `lock` held, so it must not call the public methods that take it:
    // the mutex is not recursive. It is tested once before waiting and again after each wake-up,
    // so a change to the record goes unseen until noteChange() is called. The result is false if
    // the condition still fails at the timeout.
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, timeout, [&]
                             {
                                 return condition (record);
                             });
}

std::uint64_t PedalDevice::getChangeCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return changeCount;
}

std::uint64_t PedalDevice::waitForChange (std::uint64_t lastSeen, std::chrono::milliseconds timeout) const
{
    // A caller passes the count it saw last, so a change made between that look and this call
    // returns at once instead of being missed. With lastSeen 7 and a count already at 9, there is
    // no wait and 9 comes back; on a timeout the result equals lastSeen.
    std::unique_lock<std::mutex> guard (lock);
    changed.wait_for (guard, timeout, [&]
                      {
                          return changeCount != lastSeen;
                      });
    return changeCount;
}

void PedalDevice::noteChange()
{
    // The caller holds `lock`, which guards the counter and keeps a waiter from missing the
    // wake-up between its test and its sleep.
    ++changeCount;
    changed.notify_all();
}

//==============================================================================
int PedalDevice::handleIoctlCallback (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    // The locked pointer keeps the device alive for the whole call. When the device is gone the
    // ioctl must still be answered, or the client would hang in it.
    if (auto device = static_cast<std::weak_ptr<PedalDevice>*> (self)->lock())
        device->handleIoctl (client);
    else
        complete (client, -1, ENODEV);

    return TRUE;
}

void PedalDevice::clientConnectedCallback (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    if (auto device = static_cast<std::weak_ptr<PedalDevice>*> (self)->lock())
        device->clientConnected (client);
}

void PedalDevice::clientVanishedCallback (UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self)
{
    if (auto device = static_cast<std::weak_ptr<PedalDevice>*> (self)->lock())
        device->clientVanished (client);
}

int PedalDevice::deferredReapCallback (void* data)
{
    auto* deferred = static_cast<DeferredReap*> (data);
    deferred->device->finishDeferredReap (deferred->client);
    // One shot: removing the source also runs its destroy function, which frees the DeferredReap
    // and its client reference.
    return G_SOURCE_REMOVE;
}

int PedalDevice::sweepCallback (void* weakDevice)
{
    auto device = static_cast<std::weak_ptr<PedalDevice>*> (weakDevice)->lock();

    if (device == nullptr)
        return G_SOURCE_REMOVE;

    // Declared after `device`, so the mutex is released first. That matters if `device` holds the
    // last reference, since the mutex dies with the object.
    std::lock_guard<std::mutex> guard (device->lock);
    device->sweepClosedConnections();
    return G_SOURCE_CONTINUE;
}

void PedalDevice::clientConnected (UMockdevIoctlClient* client)
{
    std::lock_guard<std::mutex> guard (lock);
    sweepClosedConnections();
    // Creates the entry at open time, so the connection belongs to the generation that was current
    // when the node was opened.
    getConnection (client);
    ++record.opens;
    noteChange();

    if (! sweepStarted)
    {
        // Runs on the worker's own main context, as every other answer does.
        sweepStarted = true;
        auto* source = g_timeout_source_new (closedConnectionSweepMs);
        g_source_set_callback (source,
                               sweepCallback,
                               new std::weak_ptr<PedalDevice> (weak_from_this()),
                               [] (gpointer data)
                               {
                                   delete static_cast<std::weak_ptr<PedalDevice>*> (data);
                               });
        g_source_attach (source, g_main_context_get_thread_default());
        g_source_unref (source);
    }
}

void PedalDevice::clientVanished (UMockdevIoctlClient* client)
{
    std::lock_guard<std::mutex> guard (lock);
    closeConnection (client);
}

void PedalDevice::sweepClosedConnections()
{
    // umockdev does not always say when a client closes its device node, but the client shows it.
    std::vector<UMockdevIoctlClient*> closed;

    // Collects first and closes afterwards, because closeConnection() erases from the map this
    // loop walks.
    for (const auto& entry : connections)
        if (! umockdev_ioctl_client_get_connected (entry.first))
            closed.push_back (entry.first);

    for (auto* client : closed)
        closeConnection (client);
}

void PedalDevice::closeConnection (UMockdevIoctlClient* client)
{
    // Both the vanished signal and the sweep can report the same client. The second report finds
    // no entry, so a close is counted once and the reference released once.
    const auto entry = connections.find (client);

    if (entry == connections.end())
        return;

    // Waiting URBs of this client must not consume reply bytes meant for a later connection. Its
    // finished URBs go with the Connection erased below.
    pendingIn.erase (std::remove_if (pendingIn.begin(), pendingIn.end(), [client] (const std::shared_ptr<Urb>& urb)
                                     {
                                         return urb->owner == client;
                                     }),
                     pendingIn.end());
    connections.erase (entry);
    g_object_unref (client);
    ++record.closes;
    noteChange();
}

PedalDevice::Connection& PedalDevice::getConnection (UMockdevIoctlClient* client)
{
    auto& connection = connections[client];

    if (connection == nullptr)
    {
        // Keeps the client object alive while it is a map key, so its address cannot be reused by
        // another client. closeConnection() or the destructor releases it.
        g_object_ref (client);
        connection = std::make_unique<Connection>();
        connection->generation = generation;
    }

    return *connection;
}

bool PedalDevice::isGoneFor (const Connection& connection) const noexcept
{
    // Opened in generation 1, then unplugged and plugged again: the device is connected, but 1
    // differs from 2, so the old connection remains gone and the client has to open the node anew.
    return ! connected || connection.generation != generation;
}

//==============================================================================
void PedalDevice::handleIoctl (UMockdevIoctlClient* client)
{
    const auto request = umockdev_ioctl_client_get_request (client);
    auto* argument = umockdev_ioctl_client_get_arg (client);
    const auto now = Clock::now();

    std::lock_guard<std::mutex> guard (lock);
    sweepClosedConnections();
    auto& connection = getConnection (client);

    // Handled before the check for a gone device, because URBs ended by a disconnect must still be
    // collected. Both requests get the same non-blocking treatment.
    if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB)
    {
        reapUrb (client, connection, false, now);
        return;
    }

    if (isGoneFor (connection))
    {
        complete (client, -1, ENODEV);
        return;
    }

    // Any other request breaks the chain of reaps, so the next empty one is delayed again.
    connection.lastReapSucceeded = false;

    switch (request)
    {
        case USBDEVFS_SUBMITURB:
            submitUrb (client, argument, connection, now);
            break;

        case USBDEVFS_DISCARDURB:
            discardUrb (client, argument, connection, now);
            break;

        default:
            answerSimpleRequest (client, request, argument);
            break;
    }

    noteChange();
}

void PedalDevice::answerSimpleRequest (UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* argument)
{
    // Whichever case resolves the argument leaves the reference here. It is released at the end,
    // after completion has written the data back.
    UMockdevIoctlData* value = nullptr;
    long result = 0;
    int error = 0;

    const auto readNumber = [&]() -> int
    {
        value = resolveArgument (argument, sizeof (unsigned int));
        // An unreadable argument becomes -1, which is recorded like any other number and which the
        // range checks below reject.
        return value != nullptr ? *reinterpret_cast<const int*> (value->data) : -1;
    };

    switch (request)
    {
        case USBDEVFS_GET_CAPABILITIES:
            value = resolveArgument (argument, sizeof (std::uint32_t));

            if (value != nullptr)
                std::memcpy (value->data, &capabilities, sizeof (capabilities));
            break;

        case USBDEVFS_SETCONFIGURATION:
        {
            const int configurationValue = readNumber();
            record.setConfigurations.push_back (configurationValue);

            // Configuration values count from 1, unlike the descriptor index, which counts from 0.
            // With two configurations, 1 and 2 are accepted and 0 and 3 give EINVAL.
            if (configurationValue < 1 || configurationValue > config.numConfigurations)
                error = EINVAL;
            break;
        }

        case USBDEVFS_CLAIMINTERFACE:
        {
            const int interface = readNumber();
            record.claimedInterfaces.push_back (interface);

            if (interface != 0)
                error = ENOENT;
            else if (claimedElsewhere.load())
                error = EBUSY;
            break;
        }

        case USBDEVFS_DISCONNECT_CLAIM:
        {
            // Claims through this request land in the same list as plain claims, so the record
            // does not tell the two apart.
            value = resolveArgument (argument, sizeof (usbdevfs_disconnect_claim));
            const int interface = value != nullptr ? static_cast<int> (reinterpret_cast<const usbdevfs_disconnect_claim*> (value->data)->interface) : -1;
            record.claimedInterfaces.push_back (interface);

            if (interface != 0)
                error = ENOENT;
            else if (claimedElsewhere.load())
                error = EBUSY;
            break;
        }

        case USBDEVFS_RELEASEINTERFACE:
            record.releasedInterfaces.push_back (readNumber());
            break;

        case USBDEVFS_SETINTERFACE:
        {
            value = resolveArgument (argument, sizeof (usbdevfs_setinterface));
            const auto* setting = value != nullptr ? reinterpret_cast<const usbdevfs_setinterface*> (value->data) : nullptr;
            const int interface = setting != nullptr ? static_cast<int> (setting->interface) : -1;
            const int alternateSetting = setting != nullptr ? static_cast<int> (setting->altsetting) : -1;
            record.setInterfaces.emplace_back (interface, alternateSetting);

            if (interface != 0 || alternateSetting < 0 || alternateSetting >= config.numAlternateSettings)
                error = EINVAL;
            break;
        }

        case USBDEVFS_CLEAR_HALT:
            record.clearedHalts.push_back (readNumber());
            break;

        case USBDEVFS_RESETEP:
            readNumber();
            break;

        case USBDEVFS_RESET:
            // A port reset returns the pedal to its idle state, whatever phase it was in.
            ++record.resets;
            model.resetExchange();
            break;

        case USBDEVFS_CONNECTINFO:
            value = resolveArgument (argument, sizeof (usbdevfs_connectinfo));

            if (value != nullptr)
            {
                auto* info = reinterpret_cast<usbdevfs_connectinfo*> (value->data);
                info->devnum = static_cast<unsigned int> (config.deviceAddress);
                info->slow = 0;
            }
            break;

        case USBDEVFS_GET_SPEED:
            // The speed is the ioctl's return value itself, not something written through the
            // argument.
            result = highSpeed;
            break;

        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            // No kernel driver is bound to the pedal's interface.
            error = ENODATA;
            break;

        default:
            // Requests without a case of their own are noted so that a test can notice them, and
            // fail with ENOTTY as unknown ioctls do.
            record.unhandledRequests.push_back (request);
            error = ENOTTY;
            break;
    }

    complete (client, error != 0 ? -1 : result, error);

    if (value != nullptr)
        g_object_unref (value);
}

//==============================================================================
void PedalDevice::submitUrb (UMockdevIoctlClient* client, UMockdevIoctlData* argument, Connection& connection, Clock::time_point now)
{
    auto urb = std::make_shared<Urb>();
    urb->owner = client;
    urb->urbData = resolveArgument (argument, sizeof (usbdevfs_urb));

    if (urb->urbData == nullptr)
    {
        complete (client, -1, EFAULT);
        return;
    }

    auto& fields = urb->fields();
    // Remembers the address now, since a later discard request carries nothing else to find the
    // URB by.
    urb->clientAddress = urb->urbData->client_addr;
    urb->type = fields.type;
    urb->endpoint = fields.endpoint;
    urb->length = std::max (0, fields.buffer_length);
    urb->readyAt = now;
    fields.status = 0;
    fields.actual_length = 0;

    if (urb->length > 0)
    {
        urb->bufferData = fields.buffer == nullptr ? nullptr : umockdev_ioctl_data_resolve (urb->urbData, offsetof (usbdevfs_urb, buffer), static_cast<gsize> (urb->length), nullptr);

        if (urb->bufferData == nullptr)
        {
            complete (client, -1, EFAULT);
            return;
        }
    }

    if (urb->type == USBDEVFS_URB_TYPE_CONTROL)
    {
        // Control requests are answered on the spot, even when the answer is a stall. The
        // submission itself succeeds; a failure shows only in the status of the reaped URB.
        answerControlRequest (*urb);
        connection.finished.push_back (urb);
        complete (client, 0, 0);
        return;
    }

    const auto& endpoints = config.endpoints;

    if (urb->type != USBDEVFS_URB_TYPE_BULK || std::find (endpoints.begin(), endpoints.end(), urb->endpoint) == endpoints.end())
    {
        complete (client, -1, ENOENT);
        return;
    }

    // The submission is answered before the transfer is carried out, as with a real device.
    // Whatever happens from here on reaches the client through a reap.
    complete (client, 0, 0);

    if ((urb->endpoint & 0x80) != 0)
    {
        // Joins the end of the queue and is tried at once, because the model may already have a
        // reply waiting.
        pendingIn.push_back (urb);
        serveInUrbs (now);
        return;
    }

    PedalModel::OutResult outcome;
    outcome.readyAt = now;

    if (urb->endpoint == commandEndpoint)
        outcome = model.handleOut (urb->buffer(), urb->length, now);

    fields.status = outcome.status;
    // Must be set before recordTransfer(), which reads the actual length from these fields. A
    // failed OUT transfer counts as 0 bytes.
    fields.actual_length = outcome.status == 0 ? urb->length : 0;
    urb->readyAt = outcome.readyAt;
    connection.finished.push_back (urb);
    recordTransfer (*urb, outcome.status, outcome.inDataPhase);

    if (outcome.vanish)
        vanishLocked (now);
    else
        serveInUrbs (now);
}

void PedalDevice::answerControlRequest (Urb& urb)
{
    ++record.controlTransfers;
    auto& fields = urb.fields();

    if (urb.length < setupPacketSize || urb.buffer() == nullptr)
    {
        fields.status = -EPIPE;
        return;
    }

    const auto* setup = urb.buffer();
    const int requestType = setup[0];
    const int request = setup[1];
    // Setup fields are little-endian. For the bytes 80 06 00 01 00 00 12 00, value is 0x0100,
    // which means descriptor type 1, index 0, and wantedLength is 18. With a URB length of 26,
    // capacity is min(18, 26 - 8) = 18.
    const int value = setup[2] | (setup[3] << 8);
    const int wantedLength = setup[6] | (setup[7] << 8);
    const bool deviceToHost = (requestType & 0x80) != 0;
    const int capacity = std::min (wantedLength, urb.length - setupPacketSize);

    constexpr int getStatus = 0;
    constexpr int getDescriptor = 6;
    constexpr int getConfiguration = 8;

    std::optional<std::vector<std::uint8_t>> answer;

    if (deviceToHost && request == getDescriptor)
    {
        const int type = value >> 8;
        const int index = value & 0xff;

        if (type == 1)
            answer = descriptors.getDeviceDescriptor();
        else if (type == 2)
            answer = descriptors.getConfigurationDescriptor (index);
        else if (type == 3)
        {
            answer = descriptors.getStringDescriptor (index);
            // Delays only string descriptors, by moving the time from which the URB can be reaped.
            // Until then it sits in the finished queue and can still be discarded.
            urb.readyAt += model.getNameDelay();
        }
    }
    else if (deviceToHost && request == getStatus)
    {
        answer = std::vector<std::uint8_t> { 0, 0 };
    }
    else if (deviceToHost && request == getConfiguration)
    {
        answer = std::vector<std::uint8_t> { 1 };
    }

    if (! answer.has_value())
    {
        // A request without an answer stalls, which a control URB reports as -EPIPE.
        fields.status = -EPIPE;
        return;
    }

    // Cuts the answer to what was asked for. A host that wants only the first 9 bytes of a
    // configuration descriptor gets those 9. The data goes behind the setup packet, and
    // actual_length does not count the setup bytes.
    const int count = std::min (capacity, static_cast<int> (answer->size()));
    std::memcpy (urb.buffer() + setupPacketSize, answer->data(), static_cast<std::size_t> (std::max (0, count)));
    fields.actual_length = std::max (0, count);
}

//==============================================================================
void PedalDevice::serveInUrbs (Clock::time_point now)
{
    // Gives the model's bytes to the waiting URBs strictly in the order of submission, across all
    // connections: the next URB gets nothing until the first one is complete. URBs on other IN
    // endpoints are skipped and stay pending until they are discarded, closed or disconnected.
    for (;;)
    {
        const auto next = std::find_if (pendingIn.begin(), pendingIn.end(), [] (const std::shared_ptr<Urb>& urb)
                                        {
                                            return urb->endpoint == replyEndpoint;
                                        });

        if (next == pendingIn.end())
            return;

        auto urb = *next;

        // The model has nothing more for now. The URB stays in the queue with the bytes it already
        // got.
        if (! fillInUrb (*urb, now))
            return;

        pendingIn.erase (std::find (pendingIn.begin(), pendingIn.end(), urb));
        const int status = urb->fields().status;

        // The model learns of the completed transfer before the client can reap it, and may answer
        // that the pedal now vanishes. This URB still finishes with its own status; only those
        // left in the queue get -ESHUTDOWN.
        const bool vanish = model.inTransferCompleted (urb->length, urb->filled, status, urb->tookDataPhaseBytes, now);
        finishInUrb (urb, status, now);

        if (vanish && connected)
        {
            vanishLocked (now);
            return;
        }
    }
}

bool PedalDevice::fillInUrb (Urb& urb, Clock::time_point now)
{
    // Packets of up to maxPacketSize bytes; a short one (or a zero-length one) ends the transfer, as does
    // a full buffer.
    const int maxPacketSize = std::max (1, config.maxPacketSize);
    auto& fields = urb.fields();

    for (;;)
    {
        // Checked before looking at the model, so a buffer filled exactly ends the transfer
        // without taking a following zero-length packet. A zero-length URB skips this and needs a
        // packet to end it.
        if (urb.filled == urb.length && urb.length > 0)
        {
            fields.status = 0;
            return true;
        }

        const auto source = model.peekIn (now);

        if (source.kind == PedalModel::InPacketSource::Kind::nothing)
            return false;

        if (source.kind == PedalModel::InPacketSource::Kind::stall)
        {
            // Tells the model that its stall was delivered. Bytes copied earlier still count in
            // the URB.
            model.consumeIn (0);
            fields.status = -EPIPE;
            return true;
        }

        // With maxPacketSize 512 and 700 bytes on offer, the first round copies 512 and goes on.
        // If the model then offers the remaining 188, that packet is short and ends the transfer
        // at 700 bytes.
        const int packetSize = std::min (maxPacketSize, source.available);
        const int space = urb.length - urb.filled;
        urb.tookDataPhaseBytes = urb.tookDataPhaseBytes || source.inDataPhase;

        if (packetSize > space)
        {
            // The packet does not fit: the host controller keeps what fits and reports babble.
            std::memcpy (urb.buffer() + urb.filled, source.data, static_cast<std::size_t> (space));
            urb.filled += space;
            // The whole packet is consumed, not just the part that fitted. With 100 bytes of space
            // and a 512-byte packet, 100 are kept and 412 are lost, as on a real bus.
            model.consumeIn (packetSize);
            fields.status = -EOVERFLOW;
            return true;
        }

        if (packetSize > 0)
            std::memcpy (urb.buffer() + urb.filled, source.data, static_cast<std::size_t> (packetSize));

        urb.filled += packetSize;
        model.consumeIn (packetSize);

        if (packetSize < maxPacketSize)
        {
            fields.status = 0;
            return true;
        }
    }
}

void PedalDevice::finishInUrb (const std::shared_ptr<Urb>& urb, int status, Clock::time_point now)
{
    auto& fields = urb->fields();
    fields.status = status;
    // Set before recordTransfer(), which copies it into the record. Partial data is reported even
    // when the transfer failed or was cancelled.
    fields.actual_length = urb->filled;
    urb->readyAt = now;
    recordTransfer (*urb, status, urb->tookDataPhaseBytes);

    const auto owner = connections.find (urb->owner);

    if (owner != connections.end())
        owner->second->finished.push_back (urb);
}

void PedalDevice::recordTransfer (const Urb& urb, int status, bool inDataPhase)
{
    PedalTransferRecord transfer;
    transfer.endpoint = urb.endpoint;
    transfer.requested = urb.length;
    transfer.actual = urb.fields().actual_length;
    transfer.status = status;
    transfer.inDataPhase = inDataPhase;
    record.transfers.push_back (transfer);
    noteChange();
}

//==============================================================================
void PedalDevice::reapUrb (UMockdevIoctlClient* client, Connection& connection, bool deferredAlready, Clock::time_point now)
{
    // peekIn() depends on the current time, so URBs that found nothing at submission get another
    // try with each reap. This call may make the pedal vanish, which is why isGoneFor() is asked
    // again further down.
    if (! isGoneFor (connection))
        serveInUrbs (now);

    auto& finished = connection.finished;
    // Takes the first URB that is due, not the first in the queue. If one is due in 50 ms and the
    // one behind it is due now, the second overtakes it.
    const auto ready = std::find_if (finished.begin(), finished.end(), [now] (const std::shared_ptr<Urb>& urb)
                                     {
                                         return urb->readyAt <= now;
                                     });

    if (ready != finished.end())
    {
        auto urb = *ready;
        finished.erase (ready);

        // libusb passes the address of its own URB pointer; point it at the URB it submitted.
        auto* pointerSlot = resolveArgument (umockdev_ioctl_client_get_arg (client), sizeof (void*));

        if (pointerSlot == nullptr)
        {
            complete (client, -1, EFAULT);
            return;
        }

        // Attaches the URB block kept since submission, whose status, length and data were filled
        // in meanwhile, so the client sees them when this ioctl completes.
        umockdev_ioctl_data_set_ptr (pointerSlot, 0, urb->urbData);
        complete (client, 0, 0);
        g_object_unref (pointerSlot);
        connection.lastReapSucceeded = true;
        return;
    }

    const bool gone = isGoneFor (connection);
    const bool anythingLeft = ! finished.empty()
                              || std::any_of (pendingIn.begin(), pendingIn.end(), [client] (const std::shared_ptr<Urb>& urb)
                                              {
                                                  return urb->owner == client;
                                              });
    // ENODEV tells the client that nothing more will come, so it must wait until the last URB of
    // this connection is collected. Until then even a gone device answers EAGAIN.
    const int error = gone && ! anythingLeft ? ENODEV : EAGAIN;

    // libusb asks once more right after every URB it got; that question gets its answer at once.
    if (deferredAlready || (connection.lastReapSucceeded && error == EAGAIN))
    {
        connection.lastReapSucceeded = false;
        complete (client, -1, error);
        return;
    }

    connection.lastReapSucceeded = false;

    // Leaves the ioctl unanswered for now; finishDeferredReap() looks again after the delay, so a
    // URB that became ready meanwhile is delivered then.
    auto* source = g_timeout_source_new (emptyReapDelayMs);
    // The timer needs its own reference, because the connection may be closed, and its reference
    // dropped, before the timer fires.
    g_object_ref (client);
    g_source_set_callback (source,
                           deferredReapCallback,
                           new DeferredReap { shared_from_this(), client },
                           [] (gpointer data)
                           {
                               auto* deferred = static_cast<DeferredReap*> (data);
                               g_object_unref (deferred->client);
                               delete deferred;
                           });
    g_source_attach (source, g_main_context_get_thread_default());
    g_source_unref (source);
}

void PedalDevice::finishDeferredReap (UMockdevIoctlClient* client)
{
    std::lock_guard<std::mutex> guard (lock);
    const auto entry = connections.find (client);

    if (entry == connections.end())
        return;

    // Passing true for deferredAlready makes this the final answer, so an empty queue does not
    // start another timer.
    reapUrb (client, *entry->second, true, Clock::now());
}

void PedalDevice::discardUrb (UMockdevIoctlClient* client, UMockdevIoctlData* argument, Connection& connection, Clock::time_point now)
{
    gulong address = 0;
    // The argument is itself the client's URB address, so its bytes are read directly instead of
    // being resolved as a pointer.
    std::memcpy (&address, argument->data, std::min (sizeof (address), static_cast<std::size_t> (std::max (0, argument->data_len))));

    const auto pending = std::find_if (pendingIn.begin(), pendingIn.end(), [client, address] (const std::shared_ptr<Urb>& urb)
                                       {
                                           return urb->owner == client && urb->clientAddress == address;
                                       });

    if (pending != pendingIn.end())
    {
        auto urb = *pending;
        pendingIn.erase (pending);
        // Tells the model how far the cancelled transfer got, since bytes already copied into this
        // URB have been consumed.
        model.inTransferCompleted (urb->length, urb->filled, -ENOENT, urb->tookDataPhaseBytes, now);
        finishInUrb (urb, -ENOENT, now);
        complete (client, 0, 0);
        return;
    }

    for (auto& urb : connection.finished)
    {
        // Only a URB that is not yet due can still be cancelled, such as a delayed string
        // descriptor. One that is already due fails with EINVAL below and keeps its real result
        // for the next reap.
        if (urb->clientAddress == address && urb->readyAt > now)
        {
            urb->fields().status = -ENOENT;
            // Makes it due at once, because the client still has to reap a cancelled URB.
            urb->readyAt = now;
            complete (client, 0, 0);
            return;
        }
    }

    complete (client, -1, EINVAL);
}
