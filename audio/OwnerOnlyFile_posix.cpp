/*
 * Replaces a file by unlinking its name and creating it anew, reporting the step that failed with
 * the system's error text.
 */
#include "OwnerOnlyFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

juce::Result recreateOwnerOnlyFile (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    const auto fail = [&file] (const juce::String& what)
    {
        return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    };

    if (::unlink (path) != 0 && errno != ENOENT)
        return fail ("Cannot remove");

    // O_EXCL makes this fail if something reappears at the name after the unlink, instead of
    // opening it.
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return fail ("Cannot create");

    ::close (fd);
    return juce::Result::ok();
}
