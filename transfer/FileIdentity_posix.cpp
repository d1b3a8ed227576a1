/*
 * Asks stat() about both names; inode numbers repeat across devices, so device and inode must both
 * match.
 */
#include "FileIdentity.h"

#include <sys/stat.h>

bool FileIdentity::isSameFile (const juce::File& first, const juce::File& second)
{
    struct stat firstInfo, secondInfo;

    if (::stat (first.getFullPathName().toRawUTF8(), &firstInfo) != 0 || ::stat (second.getFullPathName().toRawUTF8(), &secondInfo) != 0)
        return false;

    return firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}
