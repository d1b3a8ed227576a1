#include "InterruptSignals.h"

#include <csignal>
#include <unistd.h>

void InterruptSignals::install (Handler handler)
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signalNumber, &action, nullptr);
}

void InterruptSignals::writeAndExitAtOnce (const char* text, size_t numBytes, int exitCode)
{
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, numBytes);
    ::_exit (exitCode);
}
