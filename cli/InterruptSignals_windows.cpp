#include "InterruptSignals.h"

#ifndef NOMINMAX
    #define NOMINMAX
#endif

#include <csignal>
#include <io.h>
#include <stdlib.h>
#include <windows.h>

namespace
{
InterruptSignals::Handler installedHandler = nullptr;

// The C runtime's signal() would end the process on Ctrl-Break and sees nothing of a closed console
// window; the console tells this routine about each, on a thread it starts for the purpose.
BOOL WINAPI handleConsoleControl (DWORD controlType)
{
    switch (controlType)
    {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            installedHandler (SIGINT);
            return TRUE;
        default:
            // Closing the console or logging off ends the process whatever is answered here.
            return FALSE;
    }
}
} // namespace

void InterruptSignals::install (Handler handler)
{
    installedHandler = handler;
    SetConsoleCtrlHandler (handleConsoleControl, TRUE);
}

void InterruptSignals::writeAndExitAtOnce (const char* text, size_t numBytes, int exitCode)
{
    ::_write (2, text, (unsigned int) numBytes);
    ::_exit (exitCode);
}
