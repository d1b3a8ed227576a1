#include "UsbTestBus.h"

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
                            std::chrono::seconds (2));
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
ScopedManager::ScopedManager()
    : manager ((getTestbed(), juce::ZelkLibUSBManager::getInstance()))
{
}

ScopedManager::~ScopedManager()
{
    juce::ZelkLibUSBManager::deleteInstance();
}

} // namespace UsbTestBus
