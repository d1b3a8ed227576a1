#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    What wavelift-cli needs of the terminal it runs in, per platform (chosen at build time): its arguments
    as Unicode, whether standard error is a terminal a progress bar can be drawn on, and output that shows
    UTF-8 file names as they are. Lives for the whole run.
*/
class ConsoleSession final
{
public:
    ConsoleSession();
    ~ConsoleSession();

    /** The arguments without the program's name. On Windows they are read again as UTF-16 from the
        process's command line: argv holds them in the ANSI code page, where most names do not fit. */
    static juce::StringArray getArguments (int argc, char* argv[]);

    /** The first argument that cannot be read as text (on POSIX: is not UTF-8), with each byte that is
        no text shown as an escape such as \xff; empty when every argument can. Such a name would
        reach another file than the one meant, so it is refused rather than guessed at. */
    static juce::String findArgumentThatIsNoText (int argc, char* argv[]);

    /** True when standard error is a terminal (a console on Windows), not a file, pipe or device. */
    static bool errorsGoToATerminal();

    /** The same for standard output. */
    static bool outputGoesToATerminal();

private:
    // Only the Windows console has a code page to give back.
    [[maybe_unused]] unsigned int previousOutputCodePage = 0;

    JUCE_DECLARE_NON_COPYABLE (ConsoleSession)
};
