#include "SnapshotStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

juce::File SnapshotStore::getDefaultRoot()
{
    // The XDG base directory rules: a relative XDG_DATA_HOME is to be ignored.
    const auto* dataHome = std::getenv ("XDG_DATA_HOME");
    const juce::String fromEnvironment (dataHome != nullptr ? juce::CharPointer_UTF8 (dataHome) : juce::CharPointer_UTF8 (""));

    const auto dataFolder = juce::File::isAbsolutePath (fromEnvironment)
                                ? juce::File (fromEnvironment)
                                : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return dataFolder.getChildFile ("wavelift").getChildFile ("snapshots");
}

juce::Result SnapshotStore::createPrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (::mkdir (path.toRawUTF8(), 0700) == 0)
        return juce::Result::ok();

    const auto error = errno;
    struct stat info;

    // A folder that is there is used as it is; anything else at its name, a link included, is not.
    if (error == EEXIST && ::lstat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode))
        return juce::Result::ok();

    return juce::Result::fail ("cannot create the folder " + path + ": "
                               + juce::String (error == EEXIST ? "something else has its name" : std::strerror (error)));
}

juce::Result SnapshotStore::enterOwnFolders (const juce::File& base, const juce::StringArray& names, bool create)
{
    // Each folder is reached through the descriptor of the one that holds it, so that no name is looked
    // up twice and none of them can be swapped for a link between the check and the use.
    auto folder = base;
    auto descriptor = ::open (base.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
    {
        const auto error = errno;
        return error == ENOENT && ! create ? juce::Result::ok()
                                           : juce::Result::fail ("cannot open the folder " + base.getFullPathName() + ": " + juce::String (std::strerror (error)));
    }

    auto refuse = [&descriptor] (const juce::File& where, const juce::String& reason)
    {
        ::close (descriptor);
        return juce::Result::fail ("cannot use the folder " + where.getFullPathName() + ": " + reason);
    };

    for (const auto& name : names)
    {
        folder = folder.getChildFile (name);

        if (create && ::mkdirat (descriptor, name.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return refuse (folder, std::strerror (errno));

        struct stat info;

        if (::fstatat (descriptor, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        {
            if (errno == ENOENT && ! create)
            {
                ::close (descriptor);
                return juce::Result::ok();
            }

            return refuse (folder, std::strerror (errno));
        }

        if (S_ISLNK (info.st_mode))
            return refuse (folder, "it is a link, and the snapshot store follows none");

        if (! S_ISDIR (info.st_mode))
            return refuse (folder, "something else has its name");

        const auto inner = ::openat (descriptor, name.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (inner < 0)
            return refuse (folder, errno == ELOOP ? juce::String ("it is a link, and the snapshot store follows none") : juce::String (std::strerror (errno)));

        ::close (descriptor);
        descriptor = inner;

        if (::fstat (descriptor, &info) != 0)
            return refuse (folder, std::strerror (errno));

        if (info.st_uid != ::geteuid())
            return refuse (folder, "it belongs to another user");
    }

    ::close (descriptor);
    return juce::Result::ok();
}
