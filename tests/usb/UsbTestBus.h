#pragma once

#include "pedal/VirtualPedalTestbed.h"
#include "usb/ZelkLibUSBManager.h"

#include <chrono>
#include <functional>

namespace UsbTestBus
{
/** The virtual bus of this test binary, made on first use: before the first libusb context, since
    libusb only finds a USB subsystem that exists when it starts. */
VirtualPedalTestbed& getTestbed();

/** Pumps the message loop until the condition holds or the timeout passes; returns the last answer. */
bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout);

/** Pumps the message loop for this long. */
void pumpMessagesFor (std::chrono::milliseconds duration);

/** Waits until the pedal has seen its device node closed this many times; the pedal notices a close a
    little after it happens. */
bool waitForCloses (VirtualPedal& pedal, int count);

//==============================================================================
/** A pedal on the bus for one test; taken off it when the test ends. */
class ScopedPedal final
{
public:
    explicit ScopedPedal (const PedalDeviceConfig& config = {}, bool plugged = true);
    ~ScopedPedal();

    VirtualPedal* operator->() const noexcept { return &pedal; }
    VirtualPedal& get() const noexcept { return pedal; }

private:
    VirtualPedal& pedal;

    JUCE_DECLARE_NON_COPYABLE (ScopedPedal)
};

//==============================================================================
/** Makes a pedal's device node one that this thread may not open, as on a machine without the udev rule,
    and undoes that when it goes. The thread gives up the capabilities that let root open it anyway. */
class ScopedAccessDenial final
{
public:
    explicit ScopedAccessDenial (VirtualPedal& pedal);
    ~ScopedAccessDenial();

    /** False when the node or the capabilities could not be changed, so the test cannot be made. */
    bool isInPlace() const noexcept { return inPlace; }

private:
    std::string nodePath;
    unsigned int originalMode = 0;
    std::uint32_t originalEffective[2] {};
    bool capabilitiesChanged = false;
    bool inPlace = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedAccessDenial)
};

//==============================================================================
/** The device manager for one test, made after the pedals it should see and deleted when it ends. */
class ScopedManager final
{
public:
    ScopedManager();
    ~ScopedManager();

    juce::ZelkLibUSBManager* operator->() const noexcept { return manager; }
    /** The context the program's exchanges open their devices in. */
    libusb_context* getContext() const noexcept { return manager->getTransferContext(); }

private:
    juce::ZelkLibUSBManager* manager;

    JUCE_DECLARE_NON_COPYABLE (ScopedManager)
};
} // namespace UsbTestBus
