/*
 * Sorts a path by looking it up by name, opening it without blocking and then examining the open
 * descriptor. The second look decides, because it describes the file really opened, even if the
 * name has changed hands since the first.
 */
#include "InputFileCheck.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String describeKind (mode_t mode)
{
    if (S_ISFIFO (mode))
        return "a FIFO (named pipe)";

    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";

    if (S_ISSOCK (mode))
        return "a socket";

    return "not a regular file";
}
} // namespace

InputFileCheck::Problem InputFileCheck::check (const juce::File& file, juce::String& kind, juce::String& reason)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    struct stat info;

    if (::stat (path, &info) != 0)
    {
        reason = std::strerror (errno);
        // ENOTDIR means that a parent in the path is itself a file, so nothing can exist under
        // that name.
        return errno == ENOENT || errno == ENOTDIR ? Problem::missing : Problem::unreadable;
    }

    if (S_ISDIR (info.st_mode))
        return Problem::folder;

    // O_NONBLOCK: were it swapped for a FIFO since, the open still returns at once.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
    {
        // Opening a socket fails, for example; naming its kind tells the user more than the
        // system's error would.
        if (! S_ISREG (info.st_mode))
        {
            kind = describeKind (info.st_mode);
            return Problem::notRegularFile;
        }

        reason = std::strerror (errno);
        return errno == ENOENT ? Problem::missing : Problem::unreadable;
    }

    const auto isRegular = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    ::close (fd);

    if (! isRegular)
    {
        kind = describeKind (info.st_mode);
        return Problem::notRegularFile;
    }

    return Problem::none;
}
