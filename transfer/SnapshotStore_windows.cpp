#include "SnapshotStore.h"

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
