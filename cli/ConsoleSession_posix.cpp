#include "ConsoleSession.h"

#include <cstring>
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

juce::String ConsoleSession::findArgumentThatIsNoText (int argc, char* argv[])
{
    for (int index = 1; index < argc; ++index)
    {
        const auto length = (int) std::strlen (argv[index]);

        if (juce::CharPointer_UTF8::isValidString (argv[index], length))
            continue;

        // Each byte that is ASCII is shown as it is, every other one as its escape.
        juce::String shown;

        for (int byte = 0; byte < length; ++byte)
        {
            const auto value = (unsigned char) argv[index][byte];
            shown << (value >= 0x20 && value < 0x7f ? juce::String::charToString ((juce::juce_wchar) value)
                                                    : "\\x" + juce::String::toHexString ((int) value).paddedLeft ('0', 2));
        }

        return shown;
    }

    return {};
}

bool ConsoleSession::errorsGoToATerminal()
{
    return ::isatty (STDERR_FILENO) != 0;
}

bool ConsoleSession::outputGoesToATerminal()
{
    return ::isatty (STDOUT_FILENO) != 0;
}
