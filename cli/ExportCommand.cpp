/*
 * Copies phrases from the pedal into files or to standard output. run() hands --all to exportAll()
 * and deals with a single slot itself, ending in a file or in exportToStandardOutput(). Both ways
 * choose the pedal and read its format before they ask PhraseTransfer for a phrase, and finish the
 * progress display before they print a result. A failed transfer ends the command with the code
 * that reportFailure() returns.
 */
#include "ExportCommand.h"

#include "CliExitCode.h"
#include "CliTransferReport.h"
#include "transfer/BackupFolder.h"

#include <cerrno>
#include <cstring>

namespace
{
using Step = TransferOutcome::Step;
} // namespace

int ExportCommand::run()
{
    if (arguments.command == CliArguments::Command::exportAll)
        return exportAll();

    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = session.readFormat (format, true); read != exitSuccess)
        return read;

    CliTransferReport report (session.progress, "slot " + juce::String (arguments.slot));

    if (arguments.toStandardOutput)
        return exportToStandardOutput (report);

    const auto outcome = PhraseTransfer::exportPhrase (session.pedal, arguments.slot, arguments.file, report, session.getExistingFileRule());
    session.progress.finish();

    if (! outcome.succeeded())
        return session.reportFailure (outcome, arguments.slot, false);

    session.say ("Slot " + juce::String (arguments.slot) + ": " + juce::String (outcome.bytesTransferred) + " bytes written to "
                 + arguments.file.getFullPathName());
    return exitSuccess;
}

// Reads the whole phrase into memory before the first byte goes out, so a transfer that fails
// half-way leaves nothing of the phrase on standard output.
int ExportCommand::exportToStandardOutput (TransferReport& report)
{
    juce::MemoryBlock phrase;
    const auto outcome = PhraseTransfer::readPhrase (session.pedal, arguments.slot, phrase, report);
    session.progress.finish();

    if (! outcome.succeeded())
        return session.reportFailure (outcome, arguments.slot, false);

    session.out.write (static_cast<const char*> (phrase.getData()), (std::streamsize) phrase.getSize());
    // The write may only have filled the stream's buffer; flushing brings a closed pipe or a full
    // disk to light before the state is tested.
    session.out.flush();

    if (! session.out)
    {
        session.complain ("cannot write the phrase to standard output: " + juce::String (std::strerror (errno)));
        return exitTransferError;
    }

    session.say ("Slot " + juce::String (arguments.slot) + ": " + juce::String (outcome.bytesTransferred) + " bytes written to standard output");
    return exitSuccess;
}

// Goes through the slots twice: first looking for names already taken, unless --force was given,
// then transferring. arguments.file is the folder here. A pedal with no slots skips both loops and
// ends in success with zero counts.
int ExportCommand::exportAll()
{
    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = session.readFormat (format, false); read != exitSuccess)
        return read;

    auto fileFor = [this] (juce::uint32 slot)
    {
        return BackupFolder::fileFor (arguments.file, slot);
    };

    // Refused before the first phrase moves, so that a backup never stops half-way over old files.
    if (! arguments.force)
    {
        // Looks at the names of empty slots too, because this command learns that a slot is empty
        // only from the export itself.
        for (juce::uint32 slot = 0; slot < format.recordCount; ++slot)
        {
            if (PendingDestinationFile::isNameTaken (fileFor (slot)))
            {
                session.complain (fileFor (slot).getFullPathName() + " exists; add --force to replace it");
                return exitUsageError;
            }
        }
    }

    int numWritten = 0;
    int numEmpty = 0;

    for (juce::uint32 slot = 0; slot < format.recordCount; ++slot)
    {
        const auto destination = fileFor (slot);
        CliTransferReport report (session.progress, "slot " + juce::String (slot).paddedLeft ('0', 2));
        const auto outcome = PhraseTransfer::exportPhrase (session.pedal, slot, destination, report, session.getExistingFileRule());
        session.progress.finish();

        // Tested ahead of succeeded(), so that an empty slot is counted and passed over instead of
        // ending the backup as a failure.
        if (outcome.failedStep == Step::emptySlot)
        {
            ++numEmpty;
            session.say ("Slot " + juce::String (slot).paddedLeft ('0', 2) + ": empty, skipped");
            continue;
        }

        if (! outcome.succeeded())
        {
            const auto code = session.reportFailure (outcome, slot, false);
            session.complain (juce::String (numWritten) + " phrase(s) were written before that");
            return code;
        }

        ++numWritten;
        session.say ("Slot " + juce::String (slot).paddedLeft ('0', 2) + ": " + juce::String (outcome.bytesTransferred) + " bytes -> "
                     + destination.getFullPathName());
    }

    session.say (juce::String (numWritten) + " phrase(s) written to " + arguments.file.getFullPathName() + ", " + juce::String (numEmpty)
                 + " empty slot(s) skipped");
    return exitSuccess;
}
