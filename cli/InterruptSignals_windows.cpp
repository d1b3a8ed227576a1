#include "InterruptSignals.h"

#include <csignal>
#include <io.h>
#include <stdlib.h>

namespace
{
InterruptSignals::Handler installedHandler = nullptr;

extern "C" void handleSignal (int signalNumber)
{
    // The C runtime puts the default back before it calls a handler: take the next one too.
    std::signal (signalNumber, handleSignal);
    installedHandler (signalNumber);
}
} // namespace

void InterruptSignals::install (Handler handler)
{
    installedHandler = handler;
    std::signal (SIGINT, handleSignal);
    std::signal (SIGTERM, handleSignal);
}

void InterruptSignals::writeAndExitAtOnce (const char* text, size_t numBytes, int exitCode)
{
    ::_write (2, text, (unsigned int) numBytes);
    ::_exit (exitCode);
}
