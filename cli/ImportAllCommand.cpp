/*
 * Restores a folder of slot files in passes over the same list of entries: plan, check and
 * convert, keep snapshots, send. The passes up to the conversion gather every problem they can and
 * refuse the restore if there was one, while a failure during sending ends the run at that slot
 * and lists what was and was not sent. The converted files are held in an array parallel to the
 * entries, which ties the conversion pass to the sending pass.
 */
#include "ImportAllCommand.h"

#include "CliExitCode.h"
#include "PedalCommandLine.h"
#include "PhraseImport.h"
#include "transfer/BackupFolder.h"
#include "transfer/DecodedPhraseFile.h"
#include "transfer/PhraseCapacity.h"

int ImportAllCommand::run()
{
    const auto entries = BackupFolder::findPhrases (arguments.file);
    const auto skipped = BackupFolder::findSkipped (arguments.file);

    // What looks like a slot file but is not taken is named, so that no phrase is left behind unseen.
    auto describeSkipped = [] (const BackupFolder::Skipped& entry)
    {
        return "  " + entry.file.getFileName() + ": skipped, "
               + (entry.reason == BackupFolder::Skipped::Reason::notAFile
                      ? juce::String ("a folder, not a file")
                      : "not a name export --all writes (slot " + juce::String (entry.slot) + " is "
                            + BackupFolder::fileFor ({}, entry.slot).getFileName() + ")");
    };

    if (entries.isEmpty())
    {
        session.complain (arguments.file.getFullPathName() + " holds no slot-NN.wav files, as export --all writes them");

        // The skipped names are given here as errors, since they may explain why nothing was
        // found; the indent meant for the plan's list is trimmed off.
        for (const auto& entry : skipped)
            session.complain (describeSkipped (entry).trimStart());

        return exitUsageError;
    }

    session.say ("Plan: " + juce::String (entries.size()) + " phrase(s) from " + arguments.file.getFullPathName() + ":");

    for (const auto& entry : entries)
        session.say ("  " + entry.file.getFileName() + " -> slot " + juce::String (entry.slot));

    for (const auto& entry : skipped)
        session.say (describeSkipped (entry));

    // Returns before a pedal is chosen, so a dry run checks neither the slot numbers against a
    // pedal nor the contents of the files.
    if (arguments.dryRun)
    {
        session.say ("Dry run: nothing was sent");
        return exitSuccess;
    }

    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    // The command line names no single slot here; each entry's slot is compared with recordCount
    // in the loop below.
    if (const auto read = session.readFormat (format, false); read != exitSuccess)
        return read;

    // Every file is judged, and converted, before anything is sent: a restore happens whole or not at all.
    const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    juce::OwnedArray<DecodedPhraseFile> converted;
    int firstProblem = exitSuccess;

    // The exit code is that of the first problem, while every problem is still printed. A slot
    // that does not exist followed by an unreadable file gives exitUsageError, not
    // exitInputFileError.
    auto noteProblem = [&firstProblem] (int code)
    {
        if (firstProblem == exitSuccess)
            firstProblem = code;
    };

    if (! format.isUsableForImport())
    {
        session.complain (session.describePedal() + " gave a format that cannot be used");
        return exitTransferError;
    }

    for (const auto& entry : entries)
    {
        // Added before any continue, so converted[index] belongs to the entry at the same index
        // when the phrases are sent. The array owns the objects and keeps them until the method
        // returns.
        auto* decoded = converted.add (new DecodedPhraseFile());

        // Slots count from 0: with a recordCount of 100, slot 99 passes and slot 100 is refused. A
        // pedal without slots gets its own words, because recordCount - 1 would name no slot.
        if (entry.slot >= format.recordCount)
        {
            session.complain (entry.file.getFileName() + ": " + "slot " + juce::String (entry.slot) + " does not exist: "
                              + (format.recordCount == 0 ? juce::String ("the pedal has no slots")
                                                         : "the pedal has slots 0 to " + juce::String (format.recordCount - 1)));
            noteProblem (exitUsageError);
            continue;
        }

        juce::String kind, reason;

        if (const auto problem = InputFileCheck::check (entry.file, kind, reason); problem != InputFileCheck::Problem::none)
        {
            session.complain (CliSession::describeInputProblem (problem, entry.file, kind, reason));
            noteProblem (exitInputFileError);
            continue;
        }

        if (const auto created = decoded->create ("wavelift-cli-restore"); created.failed())
        {
            session.complain ("cannot write the converted file: " + created.getErrorMessage());
            noteProblem (exitTransferError);
            continue;
        }

        const auto conversion = PhraseTransfer::convertPhrase (entry.file, decoded->getFile(), format, sizeLimit, arguments.shaping, []
                                                               {
                                                                   return PedalCommandLine::stopRequested.load();
                                                               });

        // A stop ends the restore here, before the pedal has heard of any phrase.
        if (conversion.failedStep == TransferOutcome::Step::stopped)
            return session.reportFailure (conversion, entry.slot, true, entry.file);

        // A failed conversion is noted and the loop goes on, so one run names every file that has
        // to be put right.
        if (! conversion.succeeded())
            noteProblem (session.reportFailure (conversion, entry.slot, false, entry.file));
        else if (const auto shaped = CliSession::describeShaping (arguments.shaping, conversion.shaping); shaped.isNotEmpty())
            session.say (entry.file.getFileName() + ": " + shaped);
    }

    // The last gate before the slots are dealt with: past it, every entry has a slot that exists
    // and a converted file.
    if (firstProblem != exitSuccess)
    {
        session.complain ("the restore is refused as a whole: nothing was sent");
        return firstProblem;
    }

    PhraseImport phraseImport (session);

    // A separate loop, not a step of the sending loop: if the snapshot of the last slot cannot be
    // kept, the first slot has not been replaced yet.
    for (const auto& entry : entries)
        if (const auto kept = phraseImport.keepSnapshot (entry.slot); kept != exitSuccess)
            return kept;

    juce::StringArray slotsSent;

    for (int index = 0; index < entries.size(); ++index)
    {
        const auto& entry = entries.getReference (index);
        const auto& convertedFile = converted[index]->getFile();
        juce::MemoryBlock phrase;
        // Starts as a failure so that a converted file that cannot be read takes the same way out
        // as a failed transfer.
        int sent = exitTransferError;

        // Already in the pedal's format and shaped: sent as it is.
        if (convertedFile.loadFileAsData (phrase))
            sent = phraseImport.replaceWithPhrase (entry.slot, phrase, entry.file);
        else
            session.complain ("cannot read the converted file " + convertedFile.getFullPathName());

        // Sending stops at the first failure. With slots 0, 3 and 5 and a failure at 3, the
        // message reads "slot(s) sent: 0; not sent: 3, 5".
        if (sent != exitSuccess)
        {
            juce::StringArray slotsNotSent;

            for (int later = index + 1; later < entries.size(); ++later)
                slotsNotSent.add (juce::String (entries.getReference (later).slot));

            // Put at the front, so that the slot that failed leads the list in the order of the
            // plan.
            slotsNotSent.insert (0, juce::String (entry.slot));
            session.complain ("slot(s) sent: " + (slotsSent.isEmpty() ? juce::String ("none") : slotsSent.joinIntoString (", "))
                              + "; not sent: " + slotsNotSent.joinIntoString (", "));
            return sent;
        }

        slotsSent.add (juce::String (entry.slot));
    }

    session.say (juce::String (slotsSent.size()) + " phrase(s) sent from " + arguments.file.getFullPathName());
    return exitSuccess;
}
