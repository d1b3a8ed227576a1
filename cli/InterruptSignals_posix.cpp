/*
 * Routes three stop signals to one handler and gives that handler a way to end the process with
 * calls POSIX allows inside a signal handler.
 */
#include "InterruptSignals.h"

#include <csignal>
#include <unistd.h>

void InterruptSignals::install (Handler handler)
{
    // The empty braces zero the whole structure, so SA_RESTART is not set: a blocking system call
    // may return with EINTR when a signal arrives instead of being resumed.
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);

    const int stopSignals[] { SIGINT, SIGTERM, SIGHUP };

    for (const auto signalNumber : stopSignals)
        sigaction (signalNumber, &action, nullptr);
}

void InterruptSignals::writeAndExitAtOnce (const char* text, size_t numBytes, int exitCode)
{
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, numBytes);
    ::_exit (exitCode);
}
