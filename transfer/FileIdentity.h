#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Whether two names lead to one file. Names are no guide: a link, a linked folder, a hard link or a
    path such as /proc/self/cwd/NAME reach the same file by another name. The system says which file a
    name leads to (device and inode on POSIX, volume and file index on Windows).
*/
namespace FileIdentity
{
/** True when both lead to the same file, links followed; false when either leads to none. */
bool isSameFile (const juce::File& first, const juce::File& second);
} // namespace FileIdentity
