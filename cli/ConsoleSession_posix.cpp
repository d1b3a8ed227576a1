#include "ConsoleSession.h"

#include <unistd.h>

// A POSIX terminal takes the bytes as they are: UTF-8 on any current system.
ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

juce::StringArray ConsoleSession::getArguments (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int index = 1; index < argc; ++index)
        arguments.add (juce::String::fromUTF8 (argv[index]));

    return arguments;
}

bool ConsoleSession::errorsGoToATerminal()
{
    return ::isatty (STDERR_FILENO) != 0;
}

bool ConsoleSession::outputGoesToATerminal()
{
    return ::isatty (STDOUT_FILENO) != 0;
}
