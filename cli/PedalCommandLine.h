#pragma once

#include "CliArguments.h"
#include "TerminalProgress.h"
#include "transfer/PhraseTransfer.h"

#include <atomic>
#include <ostream>

//==============================================================================
/**
    wavelift-cli itself: runs one command line against the pedal through the transfer engine and says
    what happened in plain words, with its exit code. Results go to the output stream (which an export to
    "-" keeps for the phrase alone, its words then going with the errors); errors, and the progress bar
    while the error stream is a terminal, go to the error stream.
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

    /** 128 plus the signal that stopped the transfer (130 for Ctrl-C). */
    static int getStoppedExitCode();

    static constexpr juce::uint16 pedalVendorId = 0x9002;
    static constexpr juce::uint16 pedalProductId = 0x0084;

    /** The one-line fix for a pedal this user may not open. */
    static juce::String getAccessFix();

    /** Compares the audio frames of two WAV files, not their headers: empty when they hold the same
        format and the same samples, otherwise the first difference in words. */
    static juce::String compareAudioFrames (const juce::MemoryBlock& sent, const juce::MemoryBlock& stored);

private:
    int list();
    int info();
    int exportSlot();
    int exportToStandardOutput (TransferReport& report);
    int exportAll();
    int import();

    /** Finds the pedal to use from the connected ones and --device; an exit code other than 0 when there
        is none to use, with the reason said. */
    int choosePedal();

    /** Reads the pedal's format and checks the slot of the command line against its slot count. */
    int readFormat (WavInfo& format, bool checkSlot);

    /** Whether an export may replace a file: only with --force. */
    PendingDestinationFile::ExistingFile getExistingFileRule() const;

    /** Says how a transfer failed and returns its exit code. */
    int reportFailure (const TransferOutcome& outcome, juce::uint32 slot, bool isImport);

    void say (const juce::String& text);
    void complain (const juce::String& text);
    juce::String describePedal() const;

    std::ostream& out;
    std::ostream& err;
    bool outputIsATerminal;
    TerminalProgress progress;
    CliArguments arguments;
    libusb_context* context = nullptr;
    PhraseTransfer::Pedal pedal;

    JUCE_DECLARE_NON_COPYABLE (PedalCommandLine)
};
