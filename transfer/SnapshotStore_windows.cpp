#include "SnapshotStore.h"

#ifndef NOMINMAX
    #define NOMINMAX
#endif

#include <windows.h>

juce::File SnapshotStore::getDefaultRoot()
{
    return juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getChildFile ("Wavelift").getChildFile ("snapshots");
}

juce::Result SnapshotStore::createPrivateFolder (const juce::File& folder)
{
    // The local application data folder is the user's own already.
    if (folder.isDirectory())
        return juce::Result::ok();

    return folder.createDirectory();
}

juce::Result SnapshotStore::enterOwnFolders (const juce::File& base, const juce::StringArray& names, bool create)
{
    // The local application data folder is the user's own; what matters below it is that no junction
    // or symbolic link leads the store elsewhere.
    auto folder = base;

    for (const auto& name : names)
    {
        folder = folder.getChildFile (name);
        const auto path = folder.getFullPathName();

        if (create && ! folder.exists() && ! ::CreateDirectoryW (path.toWideCharPointer(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return juce::Result::fail ("cannot create the folder " + path);

        const auto attributes = ::GetFileAttributesW (path.toWideCharPointer());

        if (attributes == INVALID_FILE_ATTRIBUTES)
            return create ? juce::Result::fail ("cannot use the folder " + path) : juce::Result::ok();

        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return juce::Result::fail ("cannot use the folder " + path + ": it is a link, and the snapshot store follows none");

        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return juce::Result::fail ("cannot use the folder " + path + ": something else has its name");
    }

    return juce::Result::ok();
}
