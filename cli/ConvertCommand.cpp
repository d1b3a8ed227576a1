/*
 * Converts one audio file to a target format, straight into a named file or through a complete
 * copy on disk to standard output. The format is settled first, from the command line or from the
 * pedal, and only the pedal's brings a size limit with it. Both paths hand back a TransferOutcome,
 * which is sorted into stop, output failure and other failures before success is told as a JSON
 * document or as text.
 */
#include "ConvertCommand.h"

#include "CliExitCode.h"
#include "JsonText.h"
#include "PedalCommandLine.h"
#include "transfer/DecodedPhraseFile.h"
#include "transfer/PhraseCapacity.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

int ConvertCommand::run()
{
    WavInfo format;
    auto sizeLimit = AudioFileConverter::noSizeLimit;

    // With a format on the command line neither libusb nor a pedal is touched, and sizeLimit stays
    // at noSizeLimit because no slot has to hold the result.
    if (arguments.hasFormat)
    {
        format.sampleRate = (juce::uint32) arguments.sampleRate;
        format.bitsPerSample = (juce::uint16) arguments.bitsPerSample;
        format.numChannels = (juce::uint16) arguments.numChannels;
    }
    else
    {
        if (! session.openUsb())
            return exitNoPedal;

        if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
            return chosen;

        // false leaves out the slot check, since a conversion names no slot.
        if (const auto read = session.readFormat (format, false); read != exitSuccess)
            return read;

        // Checked before the size limit is derived, because that limit is computed from these same
        // fields.
        if (! format.isUsableForImport())
        {
            session.complain (session.describePedal() + " gave a format that cannot be used");
            return exitTransferError;
        }

        // What would not fit a slot is refused as the import refuses it.
        sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    }

    // The process id keeps two runs at the same time from asking for the same name.
    const auto decodedName = "wavelift-cli-" + juce::String ((int) ::getpid()) + ".wav";
    const auto isStopRequested = []
    {
        return PedalCommandLine::stopRequested.load();
    };
    // Counted block by block on the way to standard output; for a named file it stays 0 until the
    // size is read from the finished file.
    juce::int64 bytes = 0;
    const auto outcome = arguments.toStandardOutput ? convertToStandardOutput (format, sizeLimit, decodedName, isStopRequested, bytes)
                                                    : PhraseTransfer::convertToFile (arguments.file,
                                                                                     arguments.destination,
                                                                                     format,
                                                                                     sizeLimit,
                                                                                     arguments.shaping,
                                                                                     decodedName,
                                                                                     session.getExistingFileRule(),
                                                                                     isStopRequested);

    // Taken out before the general failure report, because a stop has an exit code of its own,
    // which PedalCommandLine chooses.
    if (outcome.failedStep == TransferOutcome::Step::stopped)
    {
        session.complain (arguments.toStandardOutput ? "stopped: the converted file was not written to standard output"
                                                     : "stopped: nothing was written; " + arguments.destination.getFullPathName() + " is as it was");
        return PedalCommandLine::getStoppedExitCode();
    }

    if (outcome.failedStep == TransferOutcome::Step::write && arguments.toStandardOutput)
    {
        session.complain ("cannot write the converted file to standard output: " + outcome.detail);
        return exitTransferError;
    }

    // What remains is told by the shared report; the 0 only fills the slot parameter, as no slot
    // is involved.
    if (! outcome.succeeded())
        return session.reportFailure (outcome, 0, false);

    if (! arguments.toStandardOutput)
        bytes = arguments.destination.getSize();

    const auto destinationName = arguments.toStandardOutput ? juce::String ("standard output") : arguments.destination.getFullPathName();

    if (arguments.json)
    {
        // The juce::var made from this pointer below takes over the reference-counted object, so
        // it is not deleted here.
        auto* document = new juce::DynamicObject();
        document->setProperty ("source", arguments.file.getFullPathName());
        document->setProperty ("destination", arguments.destination.getFullPathName());
        document->setProperty ("bytes", bytes);
        // An int64 holds every value of the unsigned 32-bit rate, which an int would not.
        document->setProperty ("sampleRate", (juce::int64) format.sampleRate);
        document->setProperty ("bitsPerSample", (int) format.bitsPerSample);
        document->setProperty ("channels", (int) format.numChannels);
        CliSession::addShapingProperties (*document, arguments.shaping, outcome.shaping);
        session.out << JsonText::write (juce::var (document)) << "\n"
                    << std::flush;
        return exitSuccess;
    }

    session.say (arguments.file.getFullPathName() + " -> " + destinationName + ": " + juce::String (bytes) + " bytes, "
                 + juce::String (format.sampleRate) + " Hz, " + juce::String (format.bitsPerSample) + " bits, "
                 + juce::String (format.numChannels) + " channel(s)");

    // The description is empty when no shaping was asked for, and then no second line is printed.
    if (const auto shaped = CliSession::describeShaping (arguments.shaping, outcome.shaping); shaped.isNotEmpty())
        session.say (shaped);

    return exitSuccess;
}

TransferOutcome ConvertCommand::convertToStandardOutput (const WavInfo& format,
                                                         juce::int64 sizeLimit,
                                                         const juce::String& decodedName,
                                                         const std::function<bool()>& shouldStop,
                                                         juce::int64& bytesWritten)
{
    // The whole file is made first, so that a conversion that fails writes nothing that could pass for it.
    DecodedPhraseFile decodedCopy;

    if (const auto created = decodedCopy.create (decodedName); created.failed())
        return TransferOutcome::failure (TransferOutcome::Step::conversion, 0, created.getErrorMessage());

    // Kept until the end: on success this same outcome is returned, and it carries the shaping
    // result that run() reports.
    auto outcome = PhraseTransfer::convertPhrase (arguments.file, decodedCopy.getFile(), format, sizeLimit, arguments.shaping, shouldStop);

    if (! outcome.succeeded())
        return outcome;

    juce::FileInputStream stream (decodedCopy.getFile());

    if (stream.failedToOpen())
        return TransferOutcome::failure (TransferOutcome::Step::conversion, 0, "Could not read the decoded file " + decodedCopy.getFile().getFullPathName());

    juce::HeapBlock<char> buffer (1 << 20);

    // Copies in blocks of at most 1 MiB. A copy of 2,621,440 bytes goes out as 1,048,576,
    // 1,048,576 and 524,288 bytes, and the next read gives 0 and ends the loop. A negative count
    // is a read error, so it must be told apart from the end.
    for (;;)
    {
        const auto numRead = stream.read (buffer.get(), 1 << 20);

        if (numRead < 0)
            return TransferOutcome::failure (TransferOutcome::Step::conversion, 0, "Could not read the decoded file " + decodedCopy.getFile().getFullPathName());

        if (numRead == 0)
            break;

        // Asked once per block, before the write, so a stop is noticed after at most one more
        // block.
        if (shouldStop != nullptr && shouldStop())
            return TransferOutcome::failure (TransferOutcome::Step::stopped);

        session.out.write (buffer.get(), numRead);

        if (! session.out)
            return TransferOutcome::failure (TransferOutcome::Step::write, 0, std::strerror (errno));

        bytesWritten += numRead;
    }

    // The stream may still hold bytes in its buffer, so a full disk or a closed pipe may show only
    // here; without the second check such a loss would pass for success.
    session.out.flush();

    if (! session.out)
        return TransferOutcome::failure (TransferOutcome::Step::write, 0, std::strerror (errno));

    return outcome;
}
