#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The files a program that is ended at once must still take with it: the hidden file that becomes a
    destination, the decoded copy of a phrase. A second Ctrl-C leaves no time for their owners'
    destructors, so the owners name them here while they exist, and removeAllNow(), which a signal handler
    may call, removes whatever is named.

    The table has room for a fixed number of paths of a fixed length and needs no memory of its own once
    the program runs; a path that does not fit is simply not named, and its owner still removes it in
    the usual way.
*/
class AbruptExitCleanup final
{
public:
    /** Names a file for as long as it lives. */
    class Entry final
    {
    public:
        explicit Entry (const juce::File& file);
        ~Entry();

    private:
        int index = -1;

        JUCE_DECLARE_NON_COPYABLE (Entry)
    };

    /** Removes every file named now. Safe inside a signal handler (and on Windows inside a console control
        handler); for a program about to end at once. */
    static void removeAllNow() noexcept;

    static constexpr int maxEntries = 64;
    static constexpr int maxPathBytes = 4096;

private:
    /** Removes one file by its UTF-8 path; safe inside a signal handler. */
    static void removeFileNow (const char* path) noexcept;
};
