#pragma once

#include "PedalDescriptors.h"
#include "PedalModel.h"
#include "VirtualPedalTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct _UMockdevTestbed;
struct _UMockdevIoctlBase;
struct _UMockdevIoctlClient;
struct _UMockdevIoctlData;

//==============================================================================
/**
    The USB side of a virtual pedal: its place in umockdev's sysfs and /dev, and the usbfs requests that
    libusb sends to its device node, answered on umockdev's worker thread. URBs on the bulk endpoints go to
    and come from a PedalModel.

    Shared: the worker thread keeps it alive while a deferred answer is pending. All state is guarded by
    one lock. Changes to the testbed (plugging) are serialised by one process-wide lock, always taken
    before the other.
*/
class PedalDevice final : public std::enable_shared_from_this<PedalDevice>
{
public:
    using Clock = std::chrono::steady_clock;
    using JobPoster = std::function<void (std::function<void()>)>;

    /** postJob runs work off the worker thread (taking a vanished pedal out of the testbed). */
    PedalDevice (_UMockdevTestbed* testbed, const PedalDeviceConfig& config, JobPoster postJob);
    ~PedalDevice();

    const PedalDeviceConfig& getConfig() const noexcept { return config; }
    const PedalDescriptors& getDescriptors() const noexcept { return descriptors; }

    /** Attaches the usbfs emulation to the device node; call once, before the first plug(). */
    void attachHandler();

    /** Unplugs, detaches the emulation and stops posting jobs: the testbed is going away. */
    void shutDown();

    void plug();
    void unplug();
    bool isPlugged() const;
    bool isOnBus() const;

    /** While set, claiming the interface fails with EBUSY, as it does while another program holds it. */
    void setClaimedElsewhere (bool isClaimedElsewhere);

    //==============================================================================
    /** Runs a function on the model under the lock and wakes those who wait for the record. */
    template <typename Function>
    auto accessModel (Function&& function)
    {
        std::lock_guard<std::mutex> guard (lock);
        noteChange();
        return function (model);
    }

    PedalRecord getRecord (bool withData) const;
    PedalSendPhaseRecord getSendPhase (std::size_t index) const;
    void clearRecord();
    bool waitUntil (const std::function<bool (const PedalRecord&)>& condition, std::chrono::milliseconds timeout) const;
    std::uint64_t getChangeCount() const;
    std::uint64_t waitForChange (std::uint64_t lastSeen, std::chrono::milliseconds timeout) const;

private:
    struct Urb;
    struct Connection;
    struct DeferredReap;

    const PedalDeviceConfig config;
    const PedalDescriptors descriptors;
    _UMockdevTestbed* const testbed;
    _UMockdevIoctlBase* handler = nullptr;

    /** Guarded by the testbed lock, which serialises every change to umockdev's testbed. */
    bool inTestbed = false;
    std::atomic<bool> claimedElsewhere { false };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::uint64_t changeCount = 0;
    JobPoster postJob;
    PedalRecord record;
    PedalModel model;
    bool connected = false;
    bool announced = false;
    int generation = 0;
    std::map<_UMockdevIoctlClient*, std::unique_ptr<Connection>> connections;
    std::deque<std::shared_ptr<Urb>> pendingIn;
    bool sweepStarted = false;

    //==============================================================================
    static int handleIoctlCallback (_UMockdevIoctlBase*, _UMockdevIoctlClient*, void* self);
    static void clientConnectedCallback (_UMockdevIoctlBase*, _UMockdevIoctlClient*, void* self);
    static void clientVanishedCallback (_UMockdevIoctlBase*, _UMockdevIoctlClient*, void* self);
    static int deferredReapCallback (void* deferredReap);
    static int sweepCallback (void* weakDevice);

    void handleIoctl (_UMockdevIoctlClient* client);
    void clientConnected (_UMockdevIoctlClient* client);
    void clientVanished (_UMockdevIoctlClient* client);
    void finishDeferredReap (_UMockdevIoctlClient* client);
    void sweepClosedConnections();
    void closeConnection (_UMockdevIoctlClient* client);

    Connection& getConnection (_UMockdevIoctlClient* client);
    bool isGoneFor (const Connection& connection) const noexcept;

    void submitUrb (_UMockdevIoctlClient* client, _UMockdevIoctlData* argument, Connection& connection, Clock::time_point now);
    void answerControlRequest (Urb& urb);
    void reapUrb (_UMockdevIoctlClient* client, Connection& connection, bool deferredAlready, Clock::time_point now);
    void discardUrb (_UMockdevIoctlClient* client, _UMockdevIoctlData* argument, Connection& connection, Clock::time_point now);
    void answerSimpleRequest (_UMockdevIoctlClient* client, unsigned long request, _UMockdevIoctlData* argument);

    void serveInUrbs (Clock::time_point now);
    bool fillInUrb (Urb& urb, Clock::time_point now);
    void finishInUrb (const std::shared_ptr<Urb>& urb, int status, Clock::time_point now);
    void recordTransfer (const Urb& urb, int status, bool inDataPhase);

    void disconnectLocked (Clock::time_point now);
    void vanishLocked (Clock::time_point now);
    void takeOutOfTestbed();
    void noteChange();

    PedalDevice (const PedalDevice&) = delete;
    PedalDevice& operator= (const PedalDevice&) = delete;
};
