#include "UsbDeviceChangeSource.h"
#include "UsbDeviceWalk.h"
#include "ZelkLibUSBManager.h"

#if ! JUCE_WINDOWS

namespace juce
{

std::atomic<bool> UsbDeviceChangeSource::preferPolling { false };

namespace
{
    //==============================================================================
    /**
        Carries changes found on any thread to the manager on the message thread. A change still queued
        when the manager shuts down is dropped on arrival: the flag is cleared and read on the message
        thread only, so a delivery that finds it set also finds the manager alive.
    */
    class ChangeDelivery final
    {
    public:
        explicit ChangeDelivery (ZelkLibUSBManager& managerToTell)
            : manager (managerToTell)
        {
        }

        void post (int changeCode) const
        {
            auto deliverIfStillOpen = [stillOpen = open, target = &manager, changeCode]
            {
                if (stillOpen->load())
                    target->handleDeviceChange (changeCode);
            };

            MessageManager::callAsync (std::move (deliverIfStillOpen));
        }

        void close() noexcept { open->store (false); }

    private:
        ZelkLibUSBManager& manager;
        std::shared_ptr<std::atomic<bool>> open = std::make_shared<std::atomic<bool>> (true);
    };

    //==============================================================================
    /** libusb's hot-plug callbacks, dispatched by whichever thread handles the context's events: mostly
        the manager's thread, now and then the message thread while an enumeration reads a device's
        strings. The exchanges with a pedal transfer in a context of their own and never meet it. */
    class HotPlugSource final : public UsbDeviceChangeSource
    {
    public:
        HotPlugSource (ZelkLibUSBManager& manager, libusb_context* contextToWatch)
            : context (contextToWatch)
            , delivery (manager)
        {
            const auto events = (libusb_hotplug_event) (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);

            isRegistered = libusb_hotplug_register_callback (context,
                                                             events,
                                                             (libusb_hotplug_flag) 0,
                                                             LIBUSB_HOTPLUG_MATCH_ANY,
                                                             LIBUSB_HOTPLUG_MATCH_ANY,
                                                             LIBUSB_HOTPLUG_MATCH_ANY,
                                                             &HotPlugSource::deviceChanged,
                                                             this,
                                                             &callbackHandle)
                           == LIBUSB_SUCCESS;
        }

        bool isWatching() const noexcept { return isRegistered; }

        void runEventLoop (Thread& thread) override
        {
            while (! thread.threadShouldExit())
            {
                // Short enough for the thread to notice a stop request even if the wake-up is missed.
                timeval timeout { 0, eventTimeoutMicroseconds };
                const auto result = libusb_handle_events_timeout_completed (context, &timeout, nullptr);

                if (result < 0 && result != LIBUSB_ERROR_INTERRUPTED && result != LIBUSB_ERROR_TIMEOUT)
                    thread.wait (errorBackoffMs);
            }
        }

        void stop() override
        {
            delivery.close();

            if (isRegistered)
                libusb_hotplug_deregister_callback (context, callbackHandle);

            isRegistered = false;
            libusb_interrupt_event_handler (context);
        }

    private:
        static constexpr int eventTimeoutMicroseconds = 100000;
        static constexpr int errorBackoffMs = 100;

        // libusb forbids synchronous I/O in here, so the change is only passed on.
        static int LIBUSB_CALL deviceChanged (libusb_context*, libusb_device*, libusb_hotplug_event event, void* userData)
        {
            const auto& source = *static_cast<HotPlugSource*> (userData);
            source.delivery.post (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? ZelkLibUSBManager::deviceArrived
                                                                               : ZelkLibUSBManager::deviceRemoved);
            return 0;
        }

        libusb_context* context;
        ChangeDelivery delivery;
        libusb_hotplug_callback_handle callbackHandle {};
        bool isRegistered = false;
    };

    //==============================================================================
    /** Where libusb cannot report hot-plug events: compares the attached devices once a second. */
    class PollingSource final : public UsbDeviceChangeSource
    {
    public:
        PollingSource (ZelkLibUSBManager& manager, libusb_context* contextToWatch)
            : context (contextToWatch)
            , delivery (manager)
        {
        }

        void runEventLoop (Thread& thread) override
        {
            auto lastSeen = listAttachedDevices();

            while (! thread.wait (pollIntervalMs) && ! thread.threadShouldExit())
            {
                auto attached = listAttachedDevices();

                if (attached != lastSeen)
                {
                    lastSeen = std::move (attached);
                    delivery.post (ZelkLibUSBManager::devNodesChanged);
                }
            }
        }

        void stop() override
        {
            delivery.close();
        }

    private:
        static constexpr int pollIntervalMs = 1000;

        /** Each attached device as its place on the bus and its ids, sorted, so two lists compare equal
            exactly when the same devices are attached. */
        Array<int64> listAttachedDevices() const
        {
            Array<int64> attached;

            UsbDeviceWalk::forEachDevice (context, [&attached] (libusb_device* device, const libusb_device_descriptor& descriptor)
                                          {
                                              attached.add (((int64) libusb_get_bus_number (device) << 40)
                                                            | ((int64) libusb_get_device_address (device) << 32)
                                                            | ((int64) descriptor.idVendor << 16)
                                                            | (int64) descriptor.idProduct);
                                              return false;
                                          });

            attached.sort();
            return attached;
        }

        libusb_context* context;
        ChangeDelivery delivery;
    };

    //==============================================================================
    /** Without a libusb context there is nothing to watch. */
    class SilentSource final : public UsbDeviceChangeSource
    {
    public:
        void runEventLoop (Thread&) override {}
        void stop() override {}
    };
} // namespace

//==============================================================================
std::unique_ptr<UsbDeviceChangeSource> UsbDeviceChangeSource::create (ZelkLibUSBManager& manager)
{
    auto* context = manager.getContext();

    if (context == nullptr)
        return std::make_unique<SilentSource>();

    if (libusb_has_capability (LIBUSB_CAP_HAS_HOTPLUG) != 0 && ! preferPolling.load())
    {
        auto hotPlugSource = std::make_unique<HotPlugSource> (manager, context);

        // Registration can still fail (an old kernel without the means to watch); polling then serves.
        if (hotPlugSource->isWatching())
            return hotPlugSource;
    }

    return std::make_unique<PollingSource> (manager, context);
}

} // namespace juce

#endif
