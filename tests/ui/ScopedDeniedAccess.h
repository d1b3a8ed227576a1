#pragma once

#include <pedal/VirtualPedalTestbed.h>

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

//==============================================================================
/**
    Puts the test process where a user without the pedal's udev rule is: the pedal's device node may be
    opened by root only, and the whole process runs as the unprivileged user nobody (when it runs as
    root, which opens any node whatever its mode). Undoes both when it goes.

    The process switches as a whole, every thread with it, so it makes no difference on which thread the
    window opens the pedal. Meanwhile the bus's folder is open to every user, as /sys and /dev are on a
    real machine, and so are the sockets through which umockdev serves device events and ioctls.
*/
class ScopedDeniedAccess final
{
public:
    ScopedDeniedAccess (VirtualPedalTestbed& bus, VirtualPedal& pedal);
    ~ScopedDeniedAccess();

    /** False when the modes or the user could not be changed, so the test cannot be made. */
    bool isInPlace() const noexcept { return inPlace; }

private:
    std::string nodePath;
    mode_t originalNodeMode = 0;
    std::vector<std::pair<std::string, mode_t>> openedUp;
    uid_t originalUser = 0;
    gid_t originalGroup = 0;
    bool nodeChanged = false, userChanged = false, inPlace = false;

    ScopedDeniedAccess (const ScopedDeniedAccess&) = delete;
    ScopedDeniedAccess& operator= (const ScopedDeniedAccess&) = delete;
};
