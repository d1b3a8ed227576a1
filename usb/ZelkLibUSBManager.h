#pragma once

#include "UsbDeviceInfo.h"

#include <juce_events/juce_events.h>
#include <libusb.h>

#include <memory>

namespace juce
{

class UsbDeviceChangeSource;

//==============================================================================
/**
    The process-wide owner of the libusb context.

    Lists the attached devices that match its filters, with their string descriptors, and tells its
    listeners on the message thread when devices come and go. On Windows the news comes from a hidden
    window that receives WM_DEVICECHANGE; elsewhere from libusb's hot-plug events, handled on this
    thread, or, where libusb has no hot-plug support, from a re-enumeration about once a second.
*/
class ZelkLibUSBManager final : public Thread
{
public:
    /** The codes handed to Listener::usbDeviceChanged. */
    enum ChangeCode
    {
        devNodesChanged = 0,
        deviceArrived = 1,
        deviceRemoved = 2
    };

    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void usbDeviceChanged (int changeCode) = 0;
    };

    //==============================================================================
    /** Creates the manager on the first call. Message thread only. */
    static ZelkLibUSBManager* getInstance();

    /** Deletes the manager, if any; no listener hears from it afterwards. Message thread only. */
    static void deleteInstance();

    /** The manager if it exists, without creating it. */
    static ZelkLibUSBManager* getInstanceWithoutCreating() noexcept;

    ~ZelkLibUSBManager() override;

    /** Adds a vendor and product id pair unless it is already there. */
    void addDeviceFilter (uint16 vendorId, uint16 productId);

    /** Appends a listener; the same pointer twice hears each change twice. It must outlive the manager. */
    void addListener (Listener* listener);

    /** Removes every entry of the listener: for one that goes away before the manager. Message thread. */
    void removeListener (Listener* listener);

    /** A fresh enumeration of the attached devices that match a filter, in libusb's order. */
    Array<UsbDeviceInfo> getDeviceList();

    /** The filters, for a listing of the same devices on another thread. */
    Array<UsbDeviceFilter> getDeviceFilters() const { return deviceFilters; }

    /** Calls usbDeviceChanged with the code on every listener, in the order they were added. */
    void handleDeviceChange (int changeCode);

    /** The libusb context of the device list and the hot-plug events, whose events this manager's thread
        handles. */
    libusb_context* getContext() const noexcept { return context; }

    /** The libusb context that the exchanges with a pedal (the device query, the jobs, any tool) open
        their devices in. No thread handles its events but the one that is transferring, so a transfer
        never waits for the manager's thread to reap it. Null when libusb could not start. */
    libusb_context* getTransferContext() const noexcept { return transferContext.get(); }

    /** The transfer context, kept alive by every holder: an exchange still running when the manager is
        deleted ends before the context does. */
    std::shared_ptr<libusb_context> shareTransferContext() const { return transferContext; }

    /** The thread's body: handles libusb's events (or re-enumerates once a second where libusb has no
        hot-plug events) until the thread is asked to stop. Returns at once on Windows. */
    void run() override;

private:
    ZelkLibUSBManager();

    std::unique_ptr<UsbDeviceChangeSource> changeSource;
    libusb_context* context = nullptr;
    std::shared_ptr<libusb_context> transferContext;
    Array<UsbDeviceInfo> devices;
    Array<UsbDeviceFilter> deviceFilters;
    Array<Listener*> listeners;

    friend class UsbDeviceChangeSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZelkLibUSBManager)
};

} // namespace juce
