#pragma once

#include "CliCommand.h"

#include <atomic>
#include <memory>
#include <ostream>

//==============================================================================
/**
    wavelift-cli itself: parses one command line, judges what can be judged without the pedal, and hands
    it to the command it names (ListCommand, ExportCommand and the others, each in a file of its own),
    whose exit code it returns. It also owns what a signal does to a running transfer.
*/
class PedalCommandLine final
{
public:
    PedalCommandLine (std::ostream& output, std::ostream& errors, bool errorsGoToATerminal, bool outputGoesToATerminal);
    ~PedalCommandLine();

    /** The arguments without the program's name; returns the exit code. */
    int run (const juce::StringArray& arguments);

    /** Makes Ctrl-C, SIGTERM and SIGHUP ask a running transfer to stop after its current block; a second
        signal ends the program at once. */
    static void installInterruptHandler();

    /** Set by the first of those signals. */
    static std::atomic<bool> stopRequested;

    /** The number of the signal that asked to stop, 0 before any. */
    static std::atomic<int> stopSignal;

    /** Whether the command running sends phrases to the pedal, for what a second signal says. */
    static std::atomic<bool> sendsPhrases;

    /** 128 plus the signal that stopped the transfer (130 for Ctrl-C). */
    static int getStoppedExitCode();

    static constexpr juce::uint16 pedalVendorId = 0x9002;
    static constexpr juce::uint16 pedalProductId = 0x0084;

    /** The one-line fix for a pedal this user may not open. */
    static juce::String getAccessFix();

private:
    std::unique_ptr<CliCommand> createCommand (CliArguments::Command command);

    CliSession session;

    JUCE_DECLARE_NON_COPYABLE (PedalCommandLine)
};
