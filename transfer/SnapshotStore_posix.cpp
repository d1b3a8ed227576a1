#include "SnapshotStore.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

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
