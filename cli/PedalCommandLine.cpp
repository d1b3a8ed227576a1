/*
 * Takes one command line from parsing to exit code. run() parses into the session, answers help
 * and version, rejects what can be judged without hardware, opens USB where the command needs that
 * here, and runs the object createCommand() builds. Beside that path stands the signal handler,
 * which shares static atomics with the rest: the first signal only records itself, a second one
 * cleans up and ends the process. installInterruptHandler() has to come before run() for signals
 * to be caught.
 */
#include "PedalCommandLine.h"

#include "CliExitCode.h"
#include "ConvertCommand.h"
#include "ExportCommand.h"
#include "ImportAllCommand.h"
#include "ImportCommand.h"
#include "InfoCommand.h"
#include "InterruptSignals.h"
#include "ListCommand.h"
#include "RestoreCommand.h"
#include "SnapshotsCommand.h"
#include "audio/LoopShaper.h"
#include "transfer/AbruptExitCleanup.h"
#include "usb/PedalAccess.h"

// Static because the handler is a plain function with no object to reach, and atomic because it
// can interrupt running code or, on Windows, run on a thread of the console's.
std::atomic<bool> PedalCommandLine::stopRequested { false };
std::atomic<int> PedalCommandLine::stopSignal { 0 };
std::atomic<bool> PedalCommandLine::sendsPhrases { false };

namespace
{
using Command = CliArguments::Command;

extern "C" void handleInterrupt (int signalNumber)
{
    // The number is kept only while stopSignal is still 0, so the first signal decides
    // getStoppedExitCode(): SIGTERM (15) and then Ctrl-C (2) leaves 15. It is stored before
    // stopRequested, so that code which sees the request also finds its number.
    auto noSignalYet = 0;
    PedalCommandLine::stopSignal.compare_exchange_strong (noSignalYet, signalNumber);

    // exchange() returns the old value: false for the first signal, which then only leaves its
    // mark, true for a later one, which ends the process here.
    if (PedalCommandLine::stopRequested.exchange (true))
    {
        AbruptExitCleanup::removeAllNow();

        // Only a command that sends phrases can leave a slot holding part of one.
        static const char sendingMessage[] = "\nwavelift-cli: stopped at once; the slot may hold an incomplete phrase\n";
        static const char message[] = "\nwavelift-cli: stopped at once; nothing was written\n";

        // The exit code comes from the signal just received, not from stopSignal. sizeof counts
        // the terminating null, hence the minus one. The call ends the process, so the second
        // message does not follow the first.
        if (PedalCommandLine::sendsPhrases.load())
            InterruptSignals::writeAndExitAtOnce (sendingMessage, sizeof (sendingMessage) - 1, 128 + signalNumber);

        InterruptSignals::writeAndExitAtOnce (message, sizeof (message) - 1, 128 + signalNumber);
    }
}
} // namespace

//==============================================================================
PedalCommandLine::PedalCommandLine (std::ostream& output, std::ostream& errors, bool errorsGoToATerminal, bool outputGoesToATerminal)
    : session (output, errors, errorsGoToATerminal, outputGoesToATerminal)
{
}

PedalCommandLine::~PedalCommandLine() = default;

void PedalCommandLine::installInterruptHandler()
{
    InterruptSignals::install (handleInterrupt);
}

int PedalCommandLine::getStoppedExitCode()
{
    // The shell's convention for a program ended by a signal, which a script may already test for.
    const auto signalNumber = stopSignal.load();
    // Ctrl-C is signal 2 and gives 130, SIGTERM is 15 and gives 143; with no signal recorded the
    // code is exitStopped.
    return signalNumber > 0 ? 128 + signalNumber : exitStopped;
}

juce::String PedalCommandLine::getAccessFix()
{
    return PedalAccess::getFix();
}

//==============================================================================
int PedalCommandLine::run (const juce::StringArray& commandLine)
{
    auto& arguments = session.arguments;

    if (const auto parsed = arguments.parse (commandLine); parsed.failed())
    {
        session.complain (parsed.getErrorMessage());
        session.err << "Try 'wavelift-cli --help'." << std::endl;
        return exitUsageError;
    }

    // --quiet can only switch the bar off: one already disabled stays so.
    session.progress.setEnabled (session.progress.isEnabled() && ! arguments.quiet);

    if (arguments.helpRequested)
    {
        session.out << CliArguments::getHelp (arguments.command);
        return exitSuccess;
    }

    if (arguments.versionRequested)
    {
        session.out << "wavelift-cli " << JUCE_APPLICATION_VERSION_STRING << std::endl;
        return exitSuccess;
    }

    // What can be judged without the pedal is judged before it is touched.
    if (arguments.toStandardOutput && session.outputIsATerminal)
    {
        session.complain (juce::String (arguments.command == Command::convert ? "convert" : "export")
                          + " to - writes the WAV file to standard output, which is a terminal here; "
                            "redirect it into a file or a pipe, or give a file name");
        return exitUsageError;
    }

    if (const auto shapingStatus = LoopShaper::check (arguments.shaping); shapingStatus.failed())
    {
        session.complain (shapingStatus.reason);
        return exitUsageError;
    }

    // The import judges its file itself, so that its --json document tells of that too.
    if (arguments.command == Command::convert)
    {
        juce::String kind, reason;
        const auto problem = InputFileCheck::check (arguments.file, kind, reason);

        if (problem != InputFileCheck::Problem::none)
        {
            session.complain (CliSession::describeInputProblem (problem, arguments.file, kind, reason));
            return exitInputFileError;
        }
    }

    // Only a conversion to a format of the command line's needs no pedal; the import opens USB itself,
    // once its file has been judged.
    const auto needsPedal = ! (arguments.command == Command::convert && arguments.hasFormat)
                            && ! (arguments.command == Command::importAll && arguments.dryRun) && arguments.command != Command::import;

    if (needsPedal && ! session.openUsb())
        return exitNoPedal;

    // Set before the command runs, since the handler picks its message by it.
    sendsPhrases.store (arguments.command == Command::import || arguments.command == Command::importAll || arguments.command == Command::restore);
    auto command = createCommand (arguments.command);
    return command != nullptr ? command->run() : exitUsageError;
}

std::unique_ptr<CliCommand> PedalCommandLine::createCommand (CliArguments::Command command)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when Command grows. Command::none yields null, which run() turns into exitUsageError.
    switch (command)
    {
        case Command::list:
            return std::make_unique<ListCommand> (session);
        case Command::info:
            return std::make_unique<InfoCommand> (session);
        case Command::exportSlot:
        case Command::exportAll:
            return std::make_unique<ExportCommand> (session);
        case Command::import:
            return std::make_unique<ImportCommand> (session);
        case Command::importAll:
            return std::make_unique<ImportAllCommand> (session);
        case Command::convert:
            return std::make_unique<ConvertCommand> (session);
        case Command::snapshots:
            return std::make_unique<SnapshotsCommand> (session);
        case Command::restore:
            return std::make_unique<RestoreCommand> (session);
        case Command::none:
            break;
    }

    return nullptr;
}
