/*
 * Gives the commands of wavelift-cli one shared USB context, one chosen pedal and one way of
 * speaking to the user. The order matters: openUsb creates the context and puts it in the shared
 * pedal record, choosePedal fills in that record's device, and readFormat and the messages naming
 * a pedal rely on both. Steps that can fail print their reason through complain and hand back an
 * exit code, so a caller only has to pass the number on. TransferOutcome values from the transfer
 * code are turned into wording and exit code in a single place, reportFailure, which keeps the
 * same failure from being told in two ways.
 */
#include "CliSession.h"

#include "CliExitCode.h"
#include "PedalCommandLine.h"
#include "transfer/JobOutcomeTexts.h"
#include "transfer/PhraseCapacity.h"
#include "usb/PedalAccess.h"
#include "usb/PrintableText.h"
#include "usb/UsbDeviceWalk.h"

namespace
{
using Step = TransferOutcome::Step;

// Turns libusb's constant C string into a juce::String, so that callers can join it to literals
// with +.
juce::String libusbErrorName (int code)
{
    return libusb_error_name (code);
}
} // namespace

//==============================================================================
CliSession::CliSession (std::ostream& output, std::ostream& errors, bool errorsGoToATerminal, bool outputGoesToATerminal)
    : out (output)
    , err (errors)
    , outputIsATerminal (outputGoesToATerminal)
    , progress (errors, errorsGoToATerminal)
{
}

CliSession::~CliSession()
{
    // libusb_exit with a null pointer would act on libusb's default context, which this session
    // never created, so a session that never opened USB skips it.
    if (context != nullptr)
        libusb_exit (context);
}

// May be called repeatedly: once a context exists, later calls return true without initialising
// libusb again.
bool CliSession::openUsb()
{
    if (context != nullptr)
        return true;

    if (libusb_init (&context) != LIBUSB_SUCCESS)
    {
        // Back to null, so that the destructor has nothing to release and a later call tries the
        // initialisation again.
        context = nullptr;
        complain ("no USB on this machine: no pedal can be reached");
        return false;
    }

    // The pedal record only borrows the context. The session releases it in its destructor, so
    // nothing may use the record for USB after that.
    pedal.context = context;
    return true;
}

// Drops the text entirely under --quiet or --json. Failures must therefore go through complain,
// which neither option silences.
void CliSession::say (const juce::String& text)
{
    // Standard output may carry the phrase itself; then the words go with the errors. With --json it
    // carries the one document.
    if (! arguments.quiet && ! arguments.json)
        (arguments.toStandardOutput ? err : out) << printable (text) << std::endl;
}

// Keeps the text in complaints as it was passed in and escapes only the printed copy. Code that
// reads complaints has to do its own escaping for wherever it sends them.
void CliSession::complain (const juce::String& text)
{
    complaints.add (text);
    err << "wavelift-cli: " << printable (text) << std::endl;
}

juce::String CliSession::printable (const juce::String& text)
{
    // The second argument is false where the backslash separates folders, as on Windows, and true
    // elsewhere.
    return PrintableText::escapeControlCharacters (text, juce::File::getSeparatorChar() != '\\');
}

// Reads pedal.device, so it names the right pedal only after the device was set; choosePedal does
// that before its first use of this text. Gives, for example, "the pedal at 1:7".
juce::String CliSession::describePedal() const
{
    return "the pedal at " + placeOf (pedal.device);
}

PendingDestinationFile::ExistingFile CliSession::getExistingFileRule() const
{
    return arguments.force ? PendingDestinationFile::ExistingFile::replace : PendingDestinationFile::ExistingFile::keep;
}

//==============================================================================
juce::String CliSession::placeOf (const juce::UsbDeviceInfo& device)
{
    // The same decimal BUS:ADDRESS form that --device takes, so a place shown in a listing can be
    // typed back as it stands.
    return juce::String (device.busNumber) + ":" + juce::String (device.deviceAddress);
}

juce::Array<juce::UsbDeviceInfo> CliSession::listPedals (libusb_context* usb)
{
    juce::Array<juce::UsbDeviceFilter> filters;
    filters.add ({ PedalCommandLine::pedalVendorId, PedalCommandLine::pedalProductId });

    auto devices = UsbDeviceWalk::listMatchingDevices (usb, filters);
    // Pairs compare by bus first and by address second, as numbers: 1:9 comes before 1:12, and
    // both before 2:3. The listing order thus doesn't depend on the order in which the walk met
    // the devices.
    std::sort (devices.begin(), devices.end(), [] (const juce::UsbDeviceInfo& a, const juce::UsbDeviceInfo& b)
               {
                   return std::make_pair (a.busNumber, a.deviceAddress) < std::make_pair (b.busNumber, b.deviceAddress);
               });
    return devices;
}

juce::String CliSession::nameOf (const juce::UsbDeviceInfo& device)
{
    // Both names come from the device itself and choosePedal writes the result straight to the
    // error stream, without printable, so they are escaped here. The trim removes the joining
    // space when either name is empty.
    return (PrintableText::escapeControlCharacters (device.manufacturer) + " " + PrintableText::escapeControlCharacters (device.product)).trim();
}

juce::String CliSession::serialOf (const juce::UsbDeviceInfo& device)
{
    return PrintableText::escapeControlCharacters (device.serialNumber);
}

// Only builds the sentence; printing it and choosing the exit code are left to the caller. The
// kind is used for notRegularFile alone and the reason for unreadable alone, so other problems
// ignore them.
juce::String CliSession::describeInputProblem (InputFileCheck::Problem problem, const juce::File& file, const juce::String& kind, const juce::String& reason)
{
    const auto path = file.getFullPathName();

    switch (problem)
    {
        case InputFileCheck::Problem::folder:
            return path + " is a folder, not a file";

        case InputFileCheck::Problem::notRegularFile:
            return path + " is " + kind + ", not a regular file: only regular files can be imported";

        case InputFileCheck::Problem::unreadable:
            return "cannot read " + path + ": " + reason;

        case InputFileCheck::Problem::missing:
        case InputFileCheck::Problem::none:
            break;
    }

    return path + " does not exist";
}

juce::String CliSession::describeShaping (const LoopShaping& shaping, const LoopShapingResult& result)
{
    return JobOutcomeTexts::describeShaping (shaping, result);
}

void CliSession::addShapingProperties (juce::DynamicObject& object, const LoopShaping& shaping, const LoopShapingResult& result)
{
    // Without shaping options the object gets none of these properties, so a reader of the JSON
    // must allow for their absence.
    if (shaping.isEmpty())
        return;

    object.setProperty ("gainDecibels", result.gainDecibels);
    // A measurement without a value becomes an empty var, which JUCE writes as null in JSON. The
    // property is still there, and null can't be mistaken for a measured 0.
    object.setProperty ("loudnessReached", result.loudnessReached ? juce::var (*result.loudnessReached) : juce::var());
    object.setProperty ("truePeakReached", result.truePeakReached ? juce::var (*result.truePeakReached) : juce::var());
    object.setProperty ("trimmedAtStart", result.trimmedAtStart);
    object.setProperty ("trimmedAtEnd", result.trimmedAtEnd);
}

//==============================================================================
int CliSession::choosePedal()
{
    // Walks the bus with the session's context, so openUsb has to succeed first. On exitSuccess,
    // pedal.device holds the choice.
    const auto devices = listPedals (context);

    // Writes to the error stream without complain, so the listed pedals don't become entries in
    // complaints; only the headline above them does. With no devices it prints nothing, which lets
    // the --device branch call it unconditionally.
    auto listThem = [this, &devices]
    {
        for (const auto& device : devices)
            err << "  " << placeOf (device) << "  " << nameOf (device) << std::endl;
    };

    if (arguments.hasDevice)
    {
        // Both numbers have to match. A named place with no pedal is an error even when exactly
        // one other pedal is connected, so a command never lands on a pedal the user didn't name.
        const auto found = std::find_if (devices.begin(), devices.end(), [this] (const juce::UsbDeviceInfo& device)
                                         {
                                             return device.busNumber == arguments.deviceBus && device.deviceAddress == arguments.deviceAddress;
                                         });

        if (found == devices.end())
        {
            complain ("no pedal at " + juce::String (arguments.deviceBus) + ":" + juce::String (arguments.deviceAddress)
                      + (devices.isEmpty() ? juce::String ("; no pedal is connected") : juce::String ("; connected are:")));
            listThem();
            return exitNoPedal;
        }

        pedal.device = *found;
    }
    else
    {
        if (devices.isEmpty())
        {
            complain ("no pedal is connected");
            return exitNoPedal;
        }

        // With several pedals none is picked by default. This counts as a usage error, because
        // adding --device to the command line resolves it.
        if (devices.size() > 1)
        {
            complain (juce::String (devices.size()) + " pedals are connected; choose one with --device BUS:ADDRESS:");
            listThem();
            return exitUsageError;
        }

        pedal.device = devices.getFirst();
    }

    // Tested after the choice, so a pedal this user can't open doesn't stop work on another one
    // that was named. The device must already be stored, since describePedal reads it.
    if (PedalAccess::isAccessProblem (pedal.device.openError))
    {
        complain (describePedal() + " is there, but this user may not open it: " + PedalAccess::getFix());
        return exitNotAccessible;
    }

    return exitSuccess;
}

int CliSession::readFormat (WavInfo& format, bool checkSlot)
{
    // A report used for this query alone. A failure is told as a non-import one, since asking for
    // the format doesn't touch any slot.
    TransferReport quiet;
    const auto outcome = PhraseTransfer::readFormat (pedal, format, quiet);

    if (! outcome.succeeded())
        return reportFailure (outcome, arguments.slot, false);

    return checkSlot ? checkSlotExists (arguments.slot, format) : exitSuccess;
}

int CliSession::checkSlotExists (juce::uint32 slot, const WavInfo& format)
{
    // Slots count from 0, so recordCount itself is already out of range: with 100 records, slot 99
    // passes and slot 100 is refused with "slots 0 to 99". The separate text for zero records
    // keeps the subtraction below from going under zero.
    if (slot < format.recordCount)
        return exitSuccess;

    complain ("slot " + juce::String (slot) + " does not exist: "
              + (format.recordCount == 0 ? juce::String ("the pedal has no slots")
                                         : "the pedal has slots 0 to " + juce::String (format.recordCount - 1)));
    return exitUsageError;
}

// Prints one complaint and returns its exit code; only Step::none returns success silently.
// isImport decides whether the text warns about the slot's contents or says that nothing was
// written.
int CliSession::reportFailure (const TransferOutcome& outcome, juce::uint32 slot, bool isImport, const juce::File& source)
{
    // A default-constructed source stands for the file named on the command line.
    const auto file = source == juce::File() ? arguments.file : source;
    const auto slotName = "slot " + juce::String (slot);
    // Empty when libusb reported no error, so the messages below can append it unconditionally;
    // otherwise it reads like " (LIBUSB_ERROR_TIMEOUT)".
    const auto usbError = outcome.libusbError != 0 ? " (" + libusbErrorName (outcome.libusbError) + ")" : juce::String();
    const auto slotState = isImport ? "; " + slotName + " may now hold an incomplete phrase or none: import it again"
                                    : juce::String();

    // The pedal leaving is the same news at whatever step it happens, and gets the same exit code.
    if (outcome.libusbError == LIBUSB_ERROR_NO_DEVICE)
    {
        // The byte count is mentioned only if data had begun to move. The slot warning is broader:
        // an import that lost the pedal in the data phase gets it even at 0 bytes, while a loss at
        // an earlier step reports the slot as unchanged.
        const auto dataMoved = outcome.failedStep == Step::dataPhase && outcome.bytesTransferred > 0;
        complain (describePedal() + " was disconnected"
                  + (dataMoved ? " after " + juce::String (outcome.bytesTransferred) + " bytes" : juce::String())
                  + (! isImport ? juce::String ("; nothing was written")
                                : (outcome.failedStep == Step::dataPhase ? slotState : "; " + slotName + " is unchanged")));
        return exitNoPedal;
    }

    switch (outcome.failedStep)
    {
        case Step::none:
            return exitSuccess;

        case Step::open:
            // choosePedal tested the error recorded while listing; this is the error of the actual
            // open, which can differ, for instance when permissions change in between.
            if (PedalAccess::isAccessProblem (outcome.libusbError))
            {
                complain (describePedal() + " is there, but this user may not open it: " + PedalAccess::getFix());
                return exitNotAccessible;
            }

            if (outcome.libusbError == LIBUSB_ERROR_NOT_FOUND)
            {
                complain (describePedal() + " is gone");
                return exitNoPedal;
            }

            complain ("cannot open " + describePedal() + usbError);
            return exitTransferError;

        case Step::handshake:
            // No libusb error here means that the exchange itself worked but the format it
            // delivered was unusable, hence the two texts.
            complain (outcome.libusbError != 0 ? describePedal() + " did not answer the format query" + usbError
                                               : describePedal() + " gave a format that cannot be used");
            return exitTransferError;

        case Step::request:
            complain (describePedal() + " did not answer the request for " + slotName + usbError);
            return exitTransferError;

        case Step::emptySlot:
            complain (slotName + " holds no phrase; nothing was written");
            return exitTransferError;

        case Step::tooLarge:
            // The size comes from the pedal and not from a file of the user's, so this is a
            // transfer error and not an input file error.
            complain (describePedal() + " announced " + formatFileSize ((double) outcome.byteCount) + " for " + slotName
                      + ", more than this program can hold");
            return exitTransferError;

        case Step::input:
            complain (describeInputProblem (outcome.inputProblem, juce::File (outcome.detail), "no regular file", {}));
            return exitInputFileError;

        case Step::conversion:
            switch (outcome.conversionFailure)
            {
                case AudioFileConverter::Failure::inputMissing:
                case AudioFileConverter::Failure::inputNotReadable:
                    complain ("cannot read " + file.getFullPathName() + " as audio (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, MP2, AAC, ALAC or WMA, with its own extension)");
                    return exitInputFileError;

                case AudioFileConverter::Failure::decoderUnavailable:
                    complain ("cannot read " + file.getFullPathName() + ": " + outcome.detail);
                    return exitInputFileError;

                case AudioFileConverter::Failure::inputUnusable:
                    // With loop shaping, the converter's reason says which of the shaping's limits was met.
                    complain (file.getFullPathName()
                              + (arguments.shaping.isEmpty() || outcome.detail.isEmpty() ? juce::String (" has a sample rate or length that cannot be converted")
                                                                                         : ": " + outcome.detail));
                    return exitInputFileError;

                case AudioFileConverter::Failure::inputDamaged:
                    complain (file.getFullPathName() + " is damaged: it ended before all of its audio could be read");
                    return exitInputFileError;

                case AudioFileConverter::Failure::inputTooShort:
                    complain (file.getFullPathName()
                              + (arguments.shaping.isEmpty() || outcome.detail.isEmpty() ? juce::String (" is too short: it holds no audio at the pedal's sample rate")
                                                                                         : ": " + outcome.detail)
                              + "; nothing was sent");
                    return exitInputFileError;

                case AudioFileConverter::Failure::outputTooLarge:
                    complain (file.getFullPathName() + " converts to more than a slot holds; nothing was sent");
                    return exitInputFileError;

                // The exit codes in this switch follow the cause: the pedal's format gives a
                // transfer error, shaping options out of range a usage error, and a bad source an
                // input file error.
                case AudioFileConverter::Failure::pedalFormatUnsupported:
                    complain ("the pedal's format cannot be written: " + outcome.detail);
                    return exitTransferError;

                case AudioFileConverter::Failure::shapingOutOfRange:
                    complain (file.getFullPathName() + ": " + outcome.detail + "; nothing was sent");
                    return exitUsageError;

                // These leave only the inner switch and continue at the complaint about writing
                // the converted file just below it.
                case AudioFileConverter::Failure::outputNotWritable:
                case AudioFileConverter::Failure::stopped:
                case AudioFileConverter::Failure::none:
                    break;
            }

            complain ("cannot write the converted file: " + outcome.detail);
            return exitTransferError;

        // Compares sizes after conversion, so a small compressed file can still be refused here:
        // byteCount is what it would take up on the pedal, byteLimit what a slot can take.
        case Step::capacity:
            complain (file.getFullPathName() + " converts to " + formatFileSize ((double) outcome.byteCount)
                      + ", but a slot holds at most " + formatFileSize ((double) outcome.byteLimit) + "; nothing was sent");
            return exitInputFileError;

        case Step::dataPhase:
            // Reached for failures other than a disconnect, which was handled before the switch.
            // An import warns about the slot whatever the byte count, even 0.
            complain ("the transfer failed after " + juce::String (outcome.bytesTransferred) + " bytes" + usbError
                      + (isImport ? slotState : "; nothing was written"));
            return exitTransferError;

        case Step::write:
            // The destination already exists. It gets the usage code because repeating the command
            // with --force gets past it, whereas other write errors count as transfer errors.
            if (outcome.systemError == EEXIST)
            {
                complain (outcome.detail + "; add --force to replace it");
                return exitUsageError;
            }

            complain (outcome.detail);
            return exitTransferError;

        case Step::stopped:
        {
            // Added to each of the three texts below when the stop left the pedal unresponsive,
            // because the next command would fail until it is plugged in again.
            const juce::String pedalState (outcome.pedalLeftIdle ? ""
                                                                 : "; the pedal no longer answers: unplug it and plug it in again");

            // slotTouched, not the byte count, decides whether the slot's old phrase can still be
            // relied on.
            if (isImport && outcome.slotTouched)
                complain ("stopped after " + juce::String (outcome.bytesTransferred) + " bytes" + slotState + pedalState);
            else if (isImport)
                complain ("stopped before anything was sent; " + slotName + " on the pedal is unchanged" + pedalState);
            else
                complain ("stopped: nothing was written; " + slotName + " on the pedal is unchanged" + pedalState);

            // The code depends on the signal: 130 for Ctrl-C, or 128 + 15 = 143 for SIGTERM.
            return PedalCommandLine::getStoppedExitCode();
        }
    }

    // Each case above returns, so this is reached only by a step value that the switch doesn't
    // list; it then still counts as a failure.
    return exitTransferError;
}
