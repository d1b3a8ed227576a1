/*
 * Runs one snapshot or replacement through the engine and turns its outcome into messages and an
 * exit code. The public calls share a shape: make a report for the progress bar, call the engine,
 * end the bar's line, then interpret. The replacing calls leave their outcome in lastOutcome and
 * go through finish(), which sorts by the step that failed; keepSnapshot() leaves lastOutcome
 * alone. Both paths share slotsSaid, so that a slot's snapshot is announced once in this object's
 * life.
 */
#include "PhraseImport.h"

#include "CliExitCode.h"
#include "CliTransferReport.h"
#include "PedalCommandLine.h"
#include "transfer/PhraseCapacity.h"

#include <unistd.h>

namespace
{
using Step = PhraseReplacement::Step;
using TransferStep = TransferOutcome::Step;

PhraseReplacement::Settings settingsOf (const CliArguments& arguments)
{
    PhraseReplacement::Settings settings;
    settings.keepSnapshots = ! arguments.noSnapshot;
    settings.keepCount = arguments.keepSnapshots;
    settings.verify = arguments.verify;

    // A name of this process's own, so that the window or another command line importing at the same
    // time never shares the decoded file.
    settings.decodedNameStart = "wavelift-cli-" + juce::String ((int) ::getpid());
    return settings;
}

juce::String slotName (juce::uint32 slot)
{
    return "slot " + juce::String (slot);
}
} // namespace

// The pedal has to be chosen before this object is made, because its device is read here to
// identify the snapshot store.
PhraseImport::PhraseImport (CliSession& sessionToUse)
    : session (sessionToUse)
    , arguments (sessionToUse.arguments)
    , replacement (sessionToUse.pedal,
                   SnapshotStore (SnapshotStore::getDefaultRoot(), SnapshotStore::identify (sessionToUse.pedal.device)),
                   settingsOf (sessionToUse.arguments))
{
}

int PhraseImport::keepSnapshot (juce::uint32 slot)
{
    CliTransferReport report (session.progress, slot);
    const auto outcome = replacement.keepSnapshot (slot, report);
    // Ends the bar's line first, so that a message does not continue on it.
    session.progress.finish();

    if (! outcome.succeeded())
        return reportSnapshotFailure (slot, outcome);

    saySnapshot (slot, outcome);
    return exitSuccess;
}

int PhraseImport::replaceWithFile (juce::uint32 slot, const juce::File& source, const LoopShaping& shaping)
{
    CliTransferReport report (session.progress, slot);
    lastOutcome = replacement.replaceWithFile (slot, source, shaping, report);
    session.progress.finish();
    return finish (slot, lastOutcome, source, shaping, false);
}

// The phrase is already converted, so finish() gets a default shaping; shownSource serves the
// messages only.
int PhraseImport::replaceWithPhrase (juce::uint32 slot, const juce::MemoryBlock& phrase, const juce::File& shownSource)
{
    CliTransferReport report (session.progress, slot);
    lastOutcome = replacement.replaceWithPhrase (slot, phrase, report);
    session.progress.finish();
    return finish (slot, lastOutcome, shownSource, {}, false);
}

int PhraseImport::restoreSnapshot (const SnapshotStore::Snapshot& snapshot)
{
    CliTransferReport report (session.progress, snapshot.slot);
    lastOutcome = replacement.restoreSnapshot (snapshot, report);
    session.progress.finish();
    return finish (snapshot.slot, lastOutcome, snapshot.file, {}, true);
}

//==============================================================================
void PhraseImport::saySnapshot (juce::uint32 slot, const PhraseReplacement::Outcome& outcome)
{
    // Said once per slot, however many calls it took.
    if (slotsSaid.contains (slot) || arguments.noSnapshot)
        return;

    slotsSaid.add (slot);
    const auto name = slotName (slot);

    // name.substring (1) drops the small s, so "slot 7" becomes "Slot 7" at the start of a
    // sentence.
    if (outcome.slotWasEmpty)
        session.say ("S" + name.substring (1) + " is empty: no snapshot kept");
    else if (outcome.hasSnapshot && outcome.snapshotIsNew)
        session.say ("Snapshot of " + name + ": " + outcome.snapshot.file.getFullPathName());
    else if (outcome.hasSnapshot)
        session.say ("Snapshot of " + name + ": " + outcome.snapshot.file.getFullPathName() + " (it holds this phrase already)");
}

// Reached only when nothing has been sent, which each message here says. A failure to store
// carries its own detail; the cases after it concern reading the pedal and are told from the
// transfer.
int PhraseImport::reportSnapshotFailure (juce::uint32 slot, const PhraseReplacement::Outcome& outcome)
{
    const auto name = slotName (slot);
    const juce::String nothingSent ("; nothing was sent (--no-snapshot imports without one)");

    if (outcome.failedStep == Step::storingSnapshot)
    {
        session.complain ("cannot keep a snapshot of " + name + ": " + outcome.detail + nothingSent);
        return exitSnapshotError;
    }

    // The pedal leaving, and a stop, are the same news at this step as at any other.
    if (outcome.pedalWasDisconnected())
    {
        session.complain (session.describePedal() + " was disconnected while " + name + " was read for its snapshot; nothing was sent");
        return exitNoPedal;
    }

    if (outcome.wasStopped())
    {
        session.complain ("stopped while " + name + " was read for its snapshot; nothing was sent, " + name + " on the pedal is unchanged"
                          + (outcome.transfer.pedalLeftIdle ? juce::String() : juce::String ("; the pedal no longer answers: unplug it and plug it in again")));
        return PedalCommandLine::getStoppedExitCode();
    }

    // reportFailure() states the cause and the next line the consequence. Its exit code is kept
    // only if it is exitNotAccessible; another one becomes exitSnapshotError, so that a script can
    // tell the snapshot was the obstacle.
    const auto code = session.reportFailure (outcome.transfer, slot, false);
    session.complain ("cannot read the phrase in " + name + " to keep it as a snapshot" + nothingSent);
    return code == exitNotAccessible ? code : exitSnapshotError;
}

int PhraseImport::finish (juce::uint32 slot, const PhraseReplacement::Outcome& outcome, const juce::File& shown, const LoopShaping& shaping, bool isSnapshot)
{
    const auto name = slotName (slot);

    // A failure up to and including the sending returns from inside the switch, so no "bytes sent"
    // line follows it. A failed verification leaves the switch as a success does, because the
    // phrase has been sent by then.
    switch (outcome.failedStep)
    {
        case Step::readingFormat:
            return session.reportFailure (outcome.transfer, slot, false);

        case Step::preparingPhrase:
            // A snapshot goes back as it was stored, so one too big for a slot counts against the
            // chosen file: both sizes are given and the code is exitInputFileError. Other failures
            // of this step go to reportFailure().
            if (isSnapshot && outcome.transfer.failedStep == TransferStep::capacity)
            {
                session.complain ("snapshot " + shown.getFileNameWithoutExtension() + " holds " + formatFileSize ((double) outcome.transfer.byteCount)
                                  + ", but a slot holds at most " + formatFileSize ((double) outcome.transfer.byteLimit) + "; nothing was sent");
                return exitInputFileError;
            }

            return session.reportFailure (outcome.transfer, slot, true, shown);

        case Step::readingSnapshot:
        case Step::storingSnapshot:
            return reportSnapshotFailure (slot, outcome);

        case Step::sending:
            // The snapshot is named before the failure, so that the user knows where the old
            // phrase is if the slot is left incomplete.
            saySnapshot (slot, outcome);
            return session.reportFailure (outcome.transfer, slot, true, shown);

        case Step::verifying:
        case Step::none:
            break;
    }

    saySnapshot (slot, outcome);

    // The send went through: from here on the slot holds the new phrase, whatever the read-back says.
    session.say ("S" + name.substring (1) + ": " + juce::String (outcome.bytesSent) + " bytes sent from " + shown.getFullPathName());

    if (const auto shaped = CliSession::describeShaping (shaping, outcome.shaping); shaped.isNotEmpty())
        session.say (shaped);

    if (outcome.failedStep == Step::verifying)
    {
        // Either the read-back itself failed, which reportFailure() explains, or it worked and the
        // content differs, which gives exitVerifyMismatch.
        if (! outcome.transfer.succeeded())
            return session.reportFailure (outcome.transfer, slot, false);

        session.complain ("verify failed: " + name + " does not hold what was sent: " + outcome.detail);
        return exitVerifyMismatch;
    }

    // An outcome not marked as verified still counts as a success; it just gets no line.
    if (outcome.verified)
        session.say ("Verified: " + name + " holds the same audio frames");

    return exitSuccess;
}
