#include "ConsoleSession.h"

#ifndef NOMINMAX
    #define NOMINMAX
#endif

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

// The console shows our UTF-8 output as it is only with its output code page set to UTF-8; it is the
// console's own setting, shared with the shell that started us, so it is put back at the end.
ConsoleSession::ConsoleSession()
    : previousOutputCodePage (GetConsoleOutputCP())
{
    if (previousOutputCodePage != 0)
        SetConsoleOutputCP (CP_UTF8);

    // Standard output carries a phrase's bytes (export and convert to "-"), which the C library's text
    // mode would change, every LF becoming CR LF; our text lines end in LF on every system alike.
    _setmode (_fileno (stdout), _O_BINARY);
}

ConsoleSession::~ConsoleSession()
{
    if (previousOutputCodePage != 0)
        SetConsoleOutputCP (previousOutputCodePage);
}

juce::StringArray ConsoleSession::getArguments (int argc, char* argv[])
{
    juce::StringArray arguments;
    int numWide = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &numWide))
    {
        for (int index = 1; index < numWide; ++index)
            arguments.add (juce::String (static_cast<const wchar_t*> (wide[index])));

        LocalFree (wide);
        return arguments;
    }

    for (int index = 1; index < argc; ++index)
        arguments.add (juce::String (argv[index]));

    return arguments;
}

juce::String ConsoleSession::findArgumentThatIsNoText (int, char*[])
{
    // The arguments come as UTF-16 from the command line, the form Windows keeps its names in.
    return {};
}

bool ConsoleSession::errorsGoToATerminal()
{
    // _isatty would also say yes for NUL, which is a character device; only a console has a console mode.
    DWORD mode = 0;
    return GetConsoleMode (GetStdHandle (STD_ERROR_HANDLE), &mode) != 0;
}

bool ConsoleSession::outputGoesToATerminal()
{
    DWORD mode = 0;
    return GetConsoleMode (GetStdHandle (STD_OUTPUT_HANDLE), &mode) != 0;
}
