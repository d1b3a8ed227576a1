#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Whether a file to import is one the program can read to its end: a regular file. A FIFO would hold
    an open() until some other program writes into it, a device may never end, and both pass
    File::existsAsFile(); so the file is opened without blocking and what was opened is looked at.
*/
struct InputFileCheck
{
    enum class Problem
    {
        none,
        missing, ///< nothing has that name
        folder, ///< it is a folder
        notRegularFile, ///< a FIFO, a device or a socket
        unreadable ///< a regular file this user may not read
    };

    /** The problem with the file, if any; kind says what it is when it is no regular file ("a FIFO (named
        pipe)"), reason the system's words when it cannot be read. */
    static Problem check (const juce::File& file, juce::String& kind, juce::String& reason);
};
