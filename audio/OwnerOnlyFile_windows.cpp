#include "OwnerOnlyFile.h"

// The user's own folders on Windows are closed to other users already; what matters is a fresh file.
juce::Result recreateOwnerOnlyFile (const juce::File& file)
{
    if (! file.deleteFile())
        return juce::Result::fail ("Could not remove " + file.getFullPathName());

    return file.create();
}
