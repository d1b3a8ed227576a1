#include "cli/PedalCommandLine.h"

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int index = 1; index < argc; ++index)
        arguments.add (juce::String::fromUTF8 (argv[index]));

    PedalCommandLine::installInterruptHandler();

    PedalCommandLine commandLine (std::cout, std::cerr, ::isatty (STDERR_FILENO) != 0, ::isatty (STDOUT_FILENO) != 0);
    return commandLine.run (arguments);
}
