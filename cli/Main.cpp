/*
 * Connects the process to PedalCommandLine and returns its exit code. The console object is made
 * first and destroyed last, so what its constructor changed is undone only after run() has
 * returned.
 */
#include "cli/ConsoleSession.h"
#include "cli/PedalCommandLine.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const ConsoleSession console;
    const auto arguments = ConsoleSession::getArguments (argc, argv);

    PedalCommandLine::installInterruptHandler();

    PedalCommandLine commandLine (std::cout, std::cerr, ConsoleSession::errorsGoToATerminal(), ConsoleSession::outputGoesToATerminal());
    return commandLine.run (arguments);
}
