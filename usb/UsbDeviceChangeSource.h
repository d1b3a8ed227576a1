#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace juce
{

class ZelkLibUSBManager;

//==============================================================================
/**
    Where the device manager's news of devices coming and going comes from. One implementation per
    platform, chosen at build time: a hidden window that receives WM_DEVICECHANGE on Windows, libusb's
    hot-plug events (or a once-a-second re-enumeration where libusb has none) elsewhere.

    Whatever the source, the manager hears of a change on the message thread through handleDeviceChange.
*/
class UsbDeviceChangeSource
{
public:
    virtual ~UsbDeviceChangeSource() = default;

    /** Makes the source that fits this platform and the manager's libusb context. */
    static std::unique_ptr<UsbDeviceChangeSource> create (ZelkLibUSBManager& manager);

    /** The body of the manager's thread: returns once the thread is asked to exit, or at once when the
        source needs no thread. */
    virtual void runEventLoop (Thread& thread) = 0;

    /** Called on the message thread before the manager's thread is stopped: from here on no change
        reaches the manager, and the thread is woken so that it can see it must exit. */
    virtual void stop() = 0;

    /** Makes sources created afterwards re-enumerate once a second even where libusb has hot-plug
        events, so that the fallback can be exercised on any machine. */
    static std::atomic<bool> preferPolling;
};

} // namespace juce
