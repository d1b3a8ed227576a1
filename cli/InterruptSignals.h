#pragma once

#include <cstddef>

//==============================================================================
/**
    The signals that ask wavelift-cli to stop: Ctrl-C, and where the system has them the polite end
    (SIGTERM, as from a service manager or kill) and the loss of the terminal (SIGHUP). Each is
    delivered to one handler; what the handler may do is what a signal handler may do.
*/
struct InterruptSignals
{
    using Handler = void (*) (int signalNumber);

    static void install (Handler handler);

    /** Writes the text to standard error and ends the process with the code, at once and without
        running any destructor; safe inside a signal handler. */
    static void writeAndExitAtOnce (const char* text, size_t numBytes, int exitCode);
};
