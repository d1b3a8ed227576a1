#include "PedalCommandLine.h"

#include "CliExitCode.h"
#include "InterruptSignals.h"
#include "JsonText.h"
#include "transfer/PhraseCapacity.h"
#include "usb/PedalAccess.h"
#include "usb/PrintableText.h"
#include "usb/UsbDeviceWalk.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

std::atomic<bool> PedalCommandLine::stopRequested { false };
std::atomic<int> PedalCommandLine::stopSignal { 0 };

namespace
{
using Step = TransferOutcome::Step;
using Command = CliArguments::Command;

juce::String placeOf (const juce::UsbDeviceInfo& device)
{
    return juce::String (device.busNumber) + ":" + juce::String (device.deviceAddress);
}

juce::Array<juce::UsbDeviceFilter> getPedalFilters()
{
    juce::Array<juce::UsbDeviceFilter> filters;
    filters.add ({ PedalCommandLine::pedalVendorId, PedalCommandLine::pedalProductId });
    return filters;
}

/** The connected pedals in the order of their places on the bus, which stays put from one run to the next. */
juce::Array<juce::UsbDeviceInfo> listPedals (libusb_context* context)
{
    auto devices = UsbDeviceWalk::listMatchingDevices (context, getPedalFilters());
    std::sort (devices.begin(), devices.end(), [] (const juce::UsbDeviceInfo& a, const juce::UsbDeviceInfo& b)
               {
                   return std::make_pair (a.busNumber, a.deviceAddress) < std::make_pair (b.busNumber, b.deviceAddress);
               });
    return devices;
}

/** A pedal's own name as the terminal may show it: its strings come from the device, which may put
    anything in them. */
juce::String nameOf (const juce::UsbDeviceInfo& device)
{
    return (PrintableText::escapeControlCharacters (device.manufacturer) + " " + PrintableText::escapeControlCharacters (device.product)).trim();
}

juce::String serialOf (const juce::UsbDeviceInfo& device)
{
    return PrintableText::escapeControlCharacters (device.serialNumber);
}

juce::String describeInputProblem (InputFileCheck::Problem problem, const juce::File& file, const juce::String& kind, const juce::String& reason)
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

juce::String libusbErrorName (int code)
{
    return libusb_error_name (code);
}

/** Hands the engine's report to the progress bar and the stop request to the engine. */
class CommandLineReport final : public TransferReport
{
public:
    CommandLineReport (TerminalProgress& progressToDraw, const juce::String& labelToShow)
        : progress (progressToDraw)
        , label (labelToShow)
    {
    }

    void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes) override
    {
        if (! started)
            progress.start (label, totalBytes);

        started = true;
        progress.update ((juce::uint64) bytesBefore + (juce::uint64) juce::jmax (result, 0));
    }

    bool shouldStop() override { return PedalCommandLine::stopRequested.load(); }

    void phraseToSend (const void* data, size_t numBytes) override { sent.replaceAll (data, numBytes); }

    juce::MemoryBlock sent;

private:
    TerminalProgress& progress;
    juce::String label;
    bool started = false;
};

extern "C" void handleInterrupt (int signalNumber)
{
    auto noSignalYet = 0;
    PedalCommandLine::stopSignal.compare_exchange_strong (noSignalYet, signalNumber);

    if (PedalCommandLine::stopRequested.exchange (true))
    {
        static const char message[] = "\nwavelift-cli: stopped at once; the slot may hold an incomplete phrase\n";
        InterruptSignals::writeAndExitAtOnce (message, sizeof (message) - 1, 128 + signalNumber);
    }
}
} // namespace

//==============================================================================
PedalCommandLine::PedalCommandLine (std::ostream& output, std::ostream& errors, bool errorsGoToATerminal, bool outputGoesToATerminal)
    : out (output)
    , err (errors)
    , outputIsATerminal (outputGoesToATerminal)
    , progress (errors, errorsGoToATerminal)
{
}

PedalCommandLine::~PedalCommandLine()
{
    if (context != nullptr)
        libusb_exit (context);
}

void PedalCommandLine::installInterruptHandler()
{
    InterruptSignals::install (handleInterrupt);
}

int PedalCommandLine::getStoppedExitCode()
{
    // The shell's convention for a program ended by a signal, which a script may already test for.
    const auto signalNumber = stopSignal.load();
    return signalNumber > 0 ? 128 + signalNumber : exitStopped;
}

juce::String PedalCommandLine::getAccessFix()
{
    return PedalAccess::getFix();
}

void PedalCommandLine::say (const juce::String& text)
{
    // Standard output may carry the phrase itself; then the words go with the errors.
    if (! arguments.quiet)
        (arguments.toStandardOutput ? err : out) << text << std::endl;
}

void PedalCommandLine::complain (const juce::String& text)
{
    err << "wavelift-cli: " << text << std::endl;
}

juce::String PedalCommandLine::describePedal() const
{
    return "the pedal at " + placeOf (pedal.device);
}

//==============================================================================
int PedalCommandLine::run (const juce::StringArray& commandLine)
{
    if (const auto parsed = arguments.parse (commandLine); parsed.failed())
    {
        complain (parsed.getErrorMessage());
        err << "Try 'wavelift-cli --help'." << std::endl;
        return exitUsageError;
    }

    progress.setEnabled (progress.isEnabled() && ! arguments.quiet);

    if (arguments.helpRequested)
    {
        out << CliArguments::getHelp (arguments.command);
        return exitSuccess;
    }

    if (arguments.versionRequested)
    {
        out << "wavelift-cli " << JUCE_APPLICATION_VERSION_STRING << std::endl;
        return exitSuccess;
    }

    // What can be judged without the pedal is judged before it is touched.
    if (arguments.toStandardOutput && outputIsATerminal)
    {
        complain ("export to - writes the WAV file to standard output, which is a terminal here; "
                  "redirect it into a file or a pipe, or give a file name");
        return exitUsageError;
    }

    if (arguments.command == Command::import)
    {
        juce::String kind, reason;
        const auto problem = InputFileCheck::check (arguments.file, kind, reason);

        if (problem != InputFileCheck::Problem::none)
        {
            complain (describeInputProblem (problem, arguments.file, kind, reason));
            return exitInputFileError;
        }
    }

    if (libusb_init (&context) != LIBUSB_SUCCESS)
    {
        context = nullptr;
        complain ("no USB on this machine: no pedal can be reached");
        return exitNoPedal;
    }

    pedal.context = context;

    switch (arguments.command)
    {
        case Command::list:
            return list();
        case Command::info:
            return info();
        case Command::exportSlot:
            return exportSlot();
        case Command::exportAll:
            return exportAll();
        case Command::import:
            return import();
        case Command::none:
            break;
    }

    return exitUsageError;
}

//==============================================================================
int PedalCommandLine::list()
{
    const auto devices = listPedals (context);

    if (arguments.json)
    {
        juce::Array<juce::var> entries;

        for (const auto& device : devices)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("bus", (int) device.busNumber);
            entry->setProperty ("address", (int) device.deviceAddress);
            entry->setProperty ("device", placeOf (device));
            entry->setProperty ("manufacturer", device.manufacturer);
            entry->setProperty ("product", device.product);
            entry->setProperty ("serialNumber", device.serialNumber);
            entry->setProperty ("state", device.isAccessible() ? "ready" : "not accessible");

            if (! device.isAccessible())
            {
                entry->setProperty ("error", libusbErrorName (device.openError));

                if (PedalAccess::isAccessProblem (device.openError))
                    entry->setProperty ("fix", getAccessFix());
            }

            entries.add (juce::var (entry));
        }

        auto* document = new juce::DynamicObject();
        document->setProperty ("pedals", entries);
        out << JsonText::write (juce::var (document)) << "\n"
            << std::flush;
        return exitSuccess;
    }

    if (devices.isEmpty())
    {
        out << "No pedal is connected." << std::endl;
        return exitSuccess;
    }

    for (const auto& device : devices)
    {
        auto line = placeOf (device).paddedRight (' ', 8);

        if (device.isAccessible())
        {
            line << nameOf (device);

            if (device.serialNumber.isNotEmpty())
                line << ", serial " << serialOf (device);

            line << ": ready";
        }
        else if (PedalAccess::isAccessProblem (device.openError))
        {
            line << "pedal found but not accessible: " << getAccessFix();
        }
        else
        {
            line << "pedal found but not accessible (" << libusbErrorName (device.openError) << ")";
        }

        out << line << std::endl;
    }

    return exitSuccess;
}

int PedalCommandLine::info()
{
    if (const auto chosen = choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = readFormat (format, false); read != exitSuccess)
        return read;

    const auto capacityBytes = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    const auto samplesPerSecond = (double) format.sampleRate * (double) juce::jmax ((juce::uint16) 1, format.numChannels);
    const auto capacitySeconds = format.sampleRate > 0 ? (double) format.maxSamples / samplesPerSecond : 0.0;

    if (arguments.json)
    {
        auto* document = new juce::DynamicObject();
        document->setProperty ("device", placeOf (pedal.device));
        document->setProperty ("manufacturer", pedal.device.manufacturer);
        document->setProperty ("product", pedal.device.product);
        document->setProperty ("serialNumber", pedal.device.serialNumber);
        document->setProperty ("slots", (juce::int64) format.recordCount);
        document->setProperty ("sampleRate", (juce::int64) format.sampleRate);
        document->setProperty ("bitsPerSample", (int) format.bitsPerSample);
        document->setProperty ("channels", (int) format.numChannels);
        document->setProperty ("capacitySamples", (juce::int64) format.maxSamples);
        document->setProperty ("capacityBytes", capacityBytes);
        document->setProperty ("capacitySeconds", capacitySeconds);
        document->setProperty ("blockSize", (juce::int64) format.blockSize);
        out << JsonText::write (juce::var (document)) << "\n"
            << std::flush;
        return exitSuccess;
    }

    out << "Pedal:        " << placeOf (pedal.device) << "  " << nameOf (pedal.device);

    if (pedal.device.serialNumber.isNotEmpty())
        out << ", serial " << serialOf (pedal.device);

    out << "\nSlots:        " << format.recordCount;

    if (format.recordCount > 0)
        out << " (0 to " << (format.recordCount - 1) << ")";

    out << "\nSample rate:  " << format.sampleRate << " Hz"
        << "\nBits:         " << format.bitsPerSample
        << "\nChannels:     " << format.numChannels
        << "\nCapacity:     " << format.maxSamples << " samples, " << formatFileSize ((double) capacityBytes) << ", "
        << juce::String (capacitySeconds, 1) << " s"
        << "\nBlock size:   " << format.blockSize << " bytes" << std::endl;
    return exitSuccess;
}

int PedalCommandLine::exportSlot()
{
    if (const auto chosen = choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = readFormat (format, true); read != exitSuccess)
        return read;

    CommandLineReport report (progress, "slot " + juce::String (arguments.slot));

    if (arguments.toStandardOutput)
        return exportToStandardOutput (report);

    const auto outcome = PhraseTransfer::exportPhrase (pedal, arguments.slot, arguments.file, report, getExistingFileRule());
    progress.finish();

    if (! outcome.succeeded())
        return reportFailure (outcome, arguments.slot, false);

    say ("Slot " + juce::String (arguments.slot) + ": " + juce::String (outcome.bytesTransferred) + " bytes written to "
         + arguments.file.getFullPathName());
    return exitSuccess;
}

int PedalCommandLine::exportToStandardOutput (TransferReport& report)
{
    juce::MemoryBlock phrase;
    const auto outcome = PhraseTransfer::readPhrase (pedal, arguments.slot, phrase, report);
    progress.finish();

    if (! outcome.succeeded())
        return reportFailure (outcome, arguments.slot, false);

    out.write (static_cast<const char*> (phrase.getData()), (std::streamsize) phrase.getSize());
    out.flush();

    if (! out)
    {
        complain ("cannot write the phrase to standard output: " + juce::String (std::strerror (errno)));
        return exitTransferError;
    }

    say ("Slot " + juce::String (arguments.slot) + ": " + juce::String (outcome.bytesTransferred) + " bytes written to standard output");
    return exitSuccess;
}

PendingDestinationFile::ExistingFile PedalCommandLine::getExistingFileRule() const
{
    return arguments.force ? PendingDestinationFile::ExistingFile::replace : PendingDestinationFile::ExistingFile::keep;
}

int PedalCommandLine::exportAll()
{
    if (const auto chosen = choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = readFormat (format, false); read != exitSuccess)
        return read;

    auto fileFor = [this] (juce::uint32 slot)
    {
        return arguments.file.getChildFile (juce::String::formatted ("slot-%02u.wav", (unsigned int) slot));
    };

    // Refused before the first phrase moves, so that a backup never stops half-way over old files.
    if (! arguments.force)
    {
        for (juce::uint32 slot = 0; slot < format.recordCount; ++slot)
        {
            if (PendingDestinationFile::isNameTaken (fileFor (slot)))
            {
                complain (fileFor (slot).getFullPathName() + " exists; add --force to replace it");
                return exitUsageError;
            }
        }
    }

    int numWritten = 0;
    int numEmpty = 0;

    for (juce::uint32 slot = 0; slot < format.recordCount; ++slot)
    {
        const auto destination = fileFor (slot);
        CommandLineReport report (progress, "slot " + juce::String (slot).paddedLeft ('0', 2));
        const auto outcome = PhraseTransfer::exportPhrase (pedal, slot, destination, report, getExistingFileRule());
        progress.finish();

        if (outcome.failedStep == Step::emptySlot)
        {
            ++numEmpty;
            say ("Slot " + juce::String (slot).paddedLeft ('0', 2) + ": empty, skipped");
            continue;
        }

        if (! outcome.succeeded())
        {
            const auto code = reportFailure (outcome, slot, false);
            complain (juce::String (numWritten) + " phrase(s) were written before that");
            return code;
        }

        ++numWritten;
        say ("Slot " + juce::String (slot).paddedLeft ('0', 2) + ": " + juce::String (outcome.bytesTransferred) + " bytes -> "
             + destination.getFullPathName());
    }

    say (juce::String (numWritten) + " phrase(s) written to " + arguments.file.getFullPathName() + ", " + juce::String (numEmpty)
         + " empty slot(s) skipped");
    return exitSuccess;
}

int PedalCommandLine::import()
{
    if (const auto chosen = choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = readFormat (format, true); read != exitSuccess)
        return read;

    // A name of this process's own, so that the window or another command line importing at the same
    // time never shares the decoded file.
    const auto decodedName = "wavelift-cli-" + juce::String ((int) ::getpid()) + ".wav";

    CommandLineReport report (progress, "slot " + juce::String (arguments.slot));
    const auto outcome = PhraseTransfer::importPhrase (pedal, arguments.slot, arguments.file, decodedName, report);
    progress.finish();

    if (! outcome.succeeded())
        return reportFailure (outcome, arguments.slot, true);

    say ("Slot " + juce::String (arguments.slot) + ": " + juce::String (outcome.bytesTransferred) + " bytes sent from "
         + arguments.file.getFullPathName());

    if (! arguments.verify)
        return exitSuccess;

    CommandLineReport readBack (progress, "verify " + juce::String (arguments.slot));
    juce::MemoryBlock stored;
    const auto verifyOutcome = PhraseTransfer::readPhrase (pedal, arguments.slot, stored, readBack);
    progress.finish();

    if (verifyOutcome.failedStep == Step::emptySlot)
    {
        complain ("verify failed: slot " + juce::String (arguments.slot) + " is empty after the import");
        return exitVerifyMismatch;
    }

    if (! verifyOutcome.succeeded())
        return reportFailure (verifyOutcome, arguments.slot, false);

    if (const auto difference = compareAudioFrames (report.sent, stored); difference.isNotEmpty())
    {
        complain ("verify failed: slot " + juce::String (arguments.slot) + " does not hold what was sent: " + difference);
        return exitVerifyMismatch;
    }

    say ("Verified: slot " + juce::String (arguments.slot) + " holds the same audio frames");
    return exitSuccess;
}

//==============================================================================
int PedalCommandLine::choosePedal()
{
    const auto devices = listPedals (context);

    auto listThem = [this, &devices]
    {
        for (const auto& device : devices)
            err << "  " << placeOf (device) << "  " << nameOf (device) << std::endl;
    };

    if (arguments.hasDevice)
    {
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

        if (devices.size() > 1)
        {
            complain (juce::String (devices.size()) + " pedals are connected; choose one with --device BUS:ADDRESS:");
            listThem();
            return exitUsageError;
        }

        pedal.device = devices.getFirst();
    }

    if (PedalAccess::isAccessProblem (pedal.device.openError))
    {
        complain (describePedal() + " is there, but this user may not open it: " + getAccessFix());
        return exitNotAccessible;
    }

    return exitSuccess;
}

int PedalCommandLine::readFormat (WavInfo& format, bool checkSlot)
{
    TransferReport quiet;
    const auto outcome = PhraseTransfer::readFormat (pedal, format, quiet);

    if (! outcome.succeeded())
        return reportFailure (outcome, arguments.slot, false);

    if (checkSlot && arguments.slot >= format.recordCount)
    {
        complain ("slot " + juce::String (arguments.slot) + " does not exist: "
                  + (format.recordCount == 0 ? juce::String ("the pedal has no slots")
                                             : "the pedal has slots 0 to " + juce::String (format.recordCount - 1)));
        return exitUsageError;
    }

    return exitSuccess;
}

int PedalCommandLine::reportFailure (const TransferOutcome& outcome, juce::uint32 slot, bool isImport)
{
    const auto slotName = "slot " + juce::String (slot);
    const auto usbError = outcome.libusbError != 0 ? " (" + libusbErrorName (outcome.libusbError) + ")" : juce::String();
    const auto slotState = isImport ? "; " + slotName + " may now hold an incomplete phrase or none: import it again"
                                    : juce::String();

    // The pedal leaving is the same news at whatever step it happens, and gets the same exit code.
    if (outcome.libusbError == LIBUSB_ERROR_NO_DEVICE)
    {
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
            if (PedalAccess::isAccessProblem (outcome.libusbError))
            {
                complain (describePedal() + " is there, but this user may not open it: " + getAccessFix());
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
                    complain ("cannot read " + arguments.file.getFullPathName() + " as audio (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, AAC or ALAC, with its own extension)");
                    return exitInputFileError;

                case AudioFileConverter::Failure::inputUnusable:
                    complain (arguments.file.getFullPathName() + " has a sample rate or length that cannot be converted");
                    return exitInputFileError;

                case AudioFileConverter::Failure::inputDamaged:
                    complain (arguments.file.getFullPathName() + " is damaged: it ended before all of its audio could be read");
                    return exitInputFileError;

                case AudioFileConverter::Failure::inputTooShort:
                    complain (arguments.file.getFullPathName() + " is too short: it holds no audio at the pedal's sample rate; nothing was sent");
                    return exitInputFileError;

                case AudioFileConverter::Failure::outputTooLarge:
                    complain (arguments.file.getFullPathName() + " converts to more than a slot holds; nothing was sent");
                    return exitInputFileError;

                case AudioFileConverter::Failure::pedalFormatUnsupported:
                    complain ("the pedal's format cannot be written: " + outcome.detail);
                    return exitTransferError;

                case AudioFileConverter::Failure::outputNotWritable:
                case AudioFileConverter::Failure::none:
                    break;
            }

            complain ("cannot write the converted file: " + outcome.detail);
            return exitTransferError;

        case Step::capacity:
            complain (arguments.file.getFullPathName() + " converts to " + formatFileSize ((double) outcome.byteCount)
                      + ", but a slot holds at most " + formatFileSize ((double) outcome.byteLimit) + "; nothing was sent");
            return exitInputFileError;

        case Step::dataPhase:
            complain ("the transfer failed after " + juce::String (outcome.bytesTransferred) + " bytes" + usbError
                      + (isImport ? slotState : "; nothing was written"));
            return exitTransferError;

        case Step::write:
            if (outcome.systemError == EEXIST)
            {
                complain (outcome.detail + "; add --force to replace it");
                return exitUsageError;
            }

            complain (outcome.detail);
            return exitTransferError;

        case Step::stopped:
        {
            const juce::String pedalState (outcome.pedalLeftIdle ? ""
                                                                 : "; the pedal no longer answers: unplug it and plug it in again");

            if (isImport && outcome.slotTouched)
                complain ("stopped after " + juce::String (outcome.bytesTransferred) + " bytes" + slotState + pedalState);
            else if (isImport)
                complain ("stopped before anything was sent; " + slotName + " on the pedal is unchanged" + pedalState);
            else
                complain ("stopped: nothing was written; " + slotName + " on the pedal is unchanged" + pedalState);

            return getStoppedExitCode();
        }
    }

    return exitTransferError;
}

//==============================================================================
juce::String PedalCommandLine::compareAudioFrames (const juce::MemoryBlock& sent, const juce::MemoryBlock& stored)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> sentReader (wav.createReaderFor (new juce::MemoryInputStream (sent, false), true));
    std::unique_ptr<juce::AudioFormatReader> storedReader (wav.createReaderFor (new juce::MemoryInputStream (stored, false), true));

    if (sentReader == nullptr)
        return "what was sent is no WAV file";

    if (storedReader == nullptr)
        return "the slot holds no WAV file";

    if (sentReader->sampleRate != storedReader->sampleRate || sentReader->numChannels != storedReader->numChannels
        || sentReader->bitsPerSample != storedReader->bitsPerSample)
        return "the slot holds another format";

    if (sentReader->lengthInSamples != storedReader->lengthInSamples)
        return "the slot holds " + juce::String (storedReader->lengthInSamples) + " frames, " + juce::String (sentReader->lengthInSamples)
               + " were sent";

    constexpr int framesPerBlock = 4096;
    const auto numChannels = (int) sentReader->numChannels;
    juce::HeapBlock<int> sentSamples ((size_t) numChannels * framesPerBlock), storedSamples ((size_t) numChannels * framesPerBlock);
    juce::Array<int*> sentChannels, storedChannels;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        sentChannels.add (sentSamples + channel * framesPerBlock);
        storedChannels.add (storedSamples + channel * framesPerBlock);
    }

    for (juce::int64 start = 0; start < sentReader->lengthInSamples; start += framesPerBlock)
    {
        const auto numFrames = (int) juce::jmin ((juce::int64) framesPerBlock, sentReader->lengthInSamples - start);

        if (! sentReader->read (sentChannels.getRawDataPointer(), numChannels, start, numFrames, false)
            || ! storedReader->read (storedChannels.getRawDataPointer(), numChannels, start, numFrames, false))
            return "the frames from " + juce::String (start) + " on cannot be read";

        for (int channel = 0; channel < numChannels; ++channel)
            for (int frame = 0; frame < numFrames; ++frame)
                if (sentChannels[channel][frame] != storedChannels[channel][frame])
                    return "frame " + juce::String (start + frame) + ", channel " + juce::String (channel + 1) + " differs";
    }

    return {};
}
