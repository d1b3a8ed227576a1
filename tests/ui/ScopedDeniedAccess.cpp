#include "ScopedDeniedAccess.h"

#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool readMode (const std::string& path, mode_t& mode)
{
    struct stat status
    {
    };

    if (::stat (path.c_str(), &status) != 0)
        return false;

    mode = status.st_mode & 07777;
    return true;
}
} // namespace

//==============================================================================
ScopedDeniedAccess::ScopedDeniedAccess (VirtualPedalTestbed& bus, VirtualPedal& pedal)
    : nodePath (bus.getRootDir() + pedal.getDeviceNode())
    , originalUser (::geteuid())
    , originalGroup (::getegid())
{
    if (! readMode (nodePath, originalNodeMode))
        return;

    const auto openUp = [this] (const std::string& path, mode_t bits)
    {
        mode_t mode = 0;

        if (! readMode (path, mode) || ::chmod (path.c_str(), mode | bits) != 0)
            return false;

        openedUp.emplace_back (path, mode);
        return true;
    };

    if (! openUp (bus.getRootDir(), 01777))
        return;

    std::error_code error;

    for (const auto& entry : std::filesystem::recursive_directory_iterator (bus.getRootDir(), error))
        if (entry.is_socket (error) && ! openUp (entry.path().string(), 0666))
            return;

    // Root's own bits are left on: they are what a node without the rule's ACL has, and root is who may
    // still open it. A user who is not root owns the bus, so the owner's bits go too.
    const mode_t nodeMode = originalUser == 0 ? 0600 : 0;

    if (error || ::chmod (nodePath.c_str(), nodeMode) != 0)
        return;

    nodeChanged = true;

    if (originalUser == 0)
    {
        const auto* nobody = ::getpwnam ("nobody");

        if (nobody == nullptr || nobody->pw_uid == 0)
            return;

        // glibc changes the ids of every thread of the process, not only of the calling one.
        if (::setegid (nobody->pw_gid) != 0)
            return;

        if (::seteuid (nobody->pw_uid) != 0)
        {
            [[maybe_unused]] const auto restored = ::setegid (originalGroup);
            return;
        }

        userChanged = true;
    }

    inPlace = true;
}

ScopedDeniedAccess::~ScopedDeniedAccess()
{
    if (userChanged)
    {
        [[maybe_unused]] const auto userRestored = ::seteuid (originalUser);
        [[maybe_unused]] const auto groupRestored = ::setegid (originalGroup);
    }

    if (nodeChanged)
        ::chmod (nodePath.c_str(), originalNodeMode);

    for (const auto& [path, mode] : openedUp)
        ::chmod (path.c_str(), mode);
}
