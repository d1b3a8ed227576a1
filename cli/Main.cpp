/*
 * Refuses a command line holding an argument that is not UTF-8, otherwise hands the arguments to
 * PedalCommandLine and returns its exit code.
 */
#include "cli/CliExitCode.h"
#include "cli/ConsoleSession.h"
#include "cli/PedalCommandLine.h"

#include <iostream>

int main (int argc, char* argv[])
{
    const ConsoleSession console;

    if (const auto noText = ConsoleSession::findArgumentThatIsNoText (argc, argv); noText.isNotEmpty())
    {
        std::cerr << "wavelift-cli: the argument '" << noText << "' is not UTF-8, and wavelift-cli takes names in UTF-8 only: "
                  << "rename the file, or give it by a name that is" << std::endl;
        return exitUsageError;
    }

    const auto arguments = ConsoleSession::getArguments (argc, argv);

    // Comes before run(), so that a signal early in a command already finds the handler.
    PedalCommandLine::installInterruptHandler();

    PedalCommandLine commandLine (std::cout, std::cerr, ConsoleSession::errorsGoToATerminal(), ConsoleSession::outputGoesToATerminal());
    return commandLine.run (arguments);
}
