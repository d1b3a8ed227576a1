#pragma once

#include "CliArguments.h"
#include "TerminalProgress.h"
#include "transfer/PhraseTransfer.h"

#include <ostream>

//==============================================================================
/**
    What every command of wavelift-cli shares: the parsed command line, the streams and the progress bar,
    the libusb context and the pedal chosen, and the texts that say how a transfer failed. Results go to
    the output stream (which an export to "-" keeps for the phrase alone, its words then going with the
    errors); errors, and the progress bar while the error stream is a terminal, go to the error stream.
*/
class CliSession final
{
public:
    CliSession (std::ostream& output, std::ostream& errors, bool errorsGoToATerminal, bool outputGoesToATerminal);
    ~CliSession();

    /** Starts libusb; false, with the reason said, on a machine without USB. */
    bool openUsb();

    /** Finds the pedal to use from the connected ones and --device; an exit code other than 0 when there
        is none to use, with the reason said. */
    int choosePedal();

    /** Reads the pedal's format and checks the slot of the command line against its slot count. */
    int readFormat (WavInfo& format, bool checkSlot);

    /** Says that a slot is beyond the pedal's and returns the usage error; 0 when it is one of them. */
    int checkSlotExists (juce::uint32 slot, const WavInfo& format);

    /** Says how a transfer failed and returns its exit code. source is the file an import sent. */
    int reportFailure (const TransferOutcome& outcome, juce::uint32 slot, bool isImport, const juce::File& source = {});

    /** Whether an export or a conversion may replace a file: only with --force. */
    PendingDestinationFile::ExistingFile getExistingFileRule() const;

    /** A message of progress or success; nothing with --quiet. Like every text for the terminal, it is
        shown through printable. */
    void say (const juce::String& text);

    /** An error, named as the program's; kept in complaints too, for a --json document. */
    void complain (const juce::String& text);

    juce::String describePedal() const;

    /** A text as the terminal may show it: the paths and names in it come from the user's disk or the
        device and may hold anything, so control characters become escapes, as in a pedal's strings
        (see PrintableText; on Windows, where the backslash separates folders, it is left single). */
    static juce::String printable (const juce::String& text);

    //==============================================================================
    /** The connected pedals in the order of their places on the bus, which stays put from one run to the next. */
    static juce::Array<juce::UsbDeviceInfo> listPedals (libusb_context* context);

    /** BUS:ADDRESS, as list shows it. */
    static juce::String placeOf (const juce::UsbDeviceInfo& device);

    /** A pedal's own name and serial number as the terminal may show them: its strings come from the
        device, which may put anything in them. */
    static juce::String nameOf (const juce::UsbDeviceInfo& device);
    static juce::String serialOf (const juce::UsbDeviceInfo& device);

    static juce::String describeInputProblem (InputFileCheck::Problem problem, const juce::File& file, const juce::String& kind, const juce::String& reason);

    /** Says what the loop shaping did, when any was asked for. */
    static juce::String describeShaping (const LoopShaping& shaping, const LoopShapingResult& result);

    /** The same as properties of a JSON object. */
    static void addShapingProperties (juce::DynamicObject& object, const LoopShaping& shaping, const LoopShapingResult& result);

    //==============================================================================
    std::ostream& out;
    std::ostream& err;
    bool outputIsATerminal;
    TerminalProgress progress;
    CliArguments arguments;
    libusb_context* context = nullptr;
    PhraseTransfer::Pedal pedal;

    /** Every error said so far, in order. */
    juce::StringArray complaints;

private:
    JUCE_DECLARE_NON_COPYABLE (CliSession)
};
