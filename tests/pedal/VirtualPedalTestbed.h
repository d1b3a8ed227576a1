#pragma once

#include "VirtualPedal.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _UMockdevTestbed;

//==============================================================================
/**
    The virtual USB bus: umockdev's testbed with its worker thread, and the pedals on it.

    Make one per process, before the first libusb_init, in a process that runs under umockdev's preload
    (`umockdev-wrapper program`, or LD_PRELOAD=libumockdev-preload.so.0). The testbed redirects /sys and
    /dev of the whole process (and of its children) to a temporary folder.
*/
class VirtualPedalTestbed final
{
public:
    /** Throws std::runtime_error when the preload is missing or the testbed cannot be made. */
    VirtualPedalTestbed();
    ~VirtualPedalTestbed();

    /** True when this process runs under umockdev's preload. */
    static bool isPreloadActive();

    /** Adds a pedal, plugged in unless told otherwise. Throws std::runtime_error when the bus and address
        are taken or out of range. */
    VirtualPedal& addPedal (const PedalDeviceConfig& config = {}, bool plugged = true);

    /** Unplugs the pedal and forgets it; the reference is invalid afterwards. */
    void removePedal (VirtualPedal& pedal);

    std::vector<VirtualPedal*> getPedals() const;

    /** The temporary folder that stands in for / (its sys and dev). */
    std::string getRootDir() const;

private:
    class JobThread;

    void standInForSoundCardNodes();

    _UMockdevTestbed* testbed = nullptr;
    std::unique_ptr<JobThread> jobThread;
    std::vector<std::unique_ptr<VirtualPedal>> pedals;

    VirtualPedalTestbed (const VirtualPedalTestbed&) = delete;
    VirtualPedalTestbed& operator= (const VirtualPedalTestbed&) = delete;
};
