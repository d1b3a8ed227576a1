/*
 * Gives the USB tests one shared virtual bus and scope-bound helpers around it. Pedals, access
 * denials and the device manager are set up in constructors and undone in destructors, so the
 * order of declaration in a test decides the order of teardown. Waiting comes in two kinds:
 * pumping the JUCE message loop, or blocking on a pedal's own record.
 */
#include "UsbTestBus.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace UsbTestBus
{

VirtualPedalTestbed& getTestbed()
{
    static VirtualPedalTestbed testbed;
    return testbed;
}

bool pumpMessagesUntil (const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        // The condition is tested before the clock, so even a timeout of zero gets one test. A
        // wait can overrun by about one 20 ms slice.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

void pumpMessagesFor (std::chrono::milliseconds duration)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) duration.count());
}

bool waitForCloses (VirtualPedal& pedal, int count)
{
    return pedal.waitUntil ([count] (const PedalRecord& record)
                            {
                                return record.closes == count;
                            },
                            std::chrono::seconds (30));
}

//==============================================================================
ScopedPedal::ScopedPedal (const PedalDeviceConfig& config, bool plugged)
    : pedal (getTestbed().addPedal (config, plugged))
{
}

ScopedPedal::~ScopedPedal()
{
    getTestbed().removePedal (pedal);
}

//==============================================================================
namespace
{
    struct ThreadCapabilities
    {
        // Version 3 spreads each set over two 32-bit words, and pid 0 means the calling thread.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};

        bool read() { return syscall (SYS_capget, &header, data) == 0; }
        bool write() { return syscall (SYS_capset, &header, data) == 0; }
    };

    constexpr std::uint32_t fileAccessOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
} // namespace

ScopedAccessDenial::ScopedAccessDenial (VirtualPedal& pedal)
    : nodePath (getTestbed().getRootDir() + pedal.getDeviceNode())
{
    struct stat status
    {
    };

    if (::stat (nodePath.c_str(), &status) != 0 || ::chmod (nodePath.c_str(), 0) != 0)
        return;

    // Stored only once chmod has succeeded, so a non-zero value tells the destructor to restore
    // it. The mask drops the file type: 0020664 becomes 0664.
    originalMode = status.st_mode & 07777;

    ThreadCapabilities capabilities;

    if (! capabilities.read())
        return;

    originalEffective[0] = capabilities.data[0].effective;
    originalEffective[1] = capabilities.data[1].effective;
    // Only the effective set loses the bits. The permitted set keeps them, which lets the
    // destructor raise them again, on this same thread.
    capabilities.data[0].effective &= ~fileAccessOverrides;
    capabilitiesChanged = capabilities.write();
    inPlace = capabilitiesChanged;
}

ScopedAccessDenial::~ScopedAccessDenial()
{
    if (capabilitiesChanged)
    {
        ThreadCapabilities capabilities;

        if (capabilities.read())
        {
            capabilities.data[0].effective = originalEffective[0];
            capabilities.data[1].effective = originalEffective[1];
            capabilities.write();
        }
    }

    if (originalMode != 0)
        ::chmod (nodePath.c_str(), originalMode);
}

//==============================================================================
ScopedManager::ScopedManager()
    : manager ((getTestbed(), juce::ZelkLibUSBManager::getInstance()))
{
}

ScopedManager::~ScopedManager()
{
    juce::ZelkLibUSBManager::deleteInstance();
}

} // namespace UsbTestBus
