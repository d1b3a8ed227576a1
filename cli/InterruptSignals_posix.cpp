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

    // The handler only notes the stop, which the transfer sees after its current block: a system call
    // that the signal interrupts goes on, instead of failing with EINTR as an I/O error of the transfer.
    action.sa_flags = SA_RESTART;

    const int stopSignals[] { SIGINT, SIGTERM, SIGHUP };

    for (const auto signalNumber : stopSignals)
        sigaction (signalNumber, &action, nullptr);
}

void InterruptSignals::writeAndExitAtOnce (const char* text, size_t numBytes, int exitCode)
{
    [[maybe_unused]] const auto written = ::write (STDERR_FILENO, text, numBytes);
    ::_exit (exitCode);
}
