/*
 * Carries out an import into one slot as separate steps that share the session: keepSnapshot reads
 * the old phrase into the store, send writes the new one and can read it back, and pruneSnapshots
 * thins the stored files. The first must run before the second, since sending replaces the phrase
 * it reads. Results stay in lastSnapshot, lastOutcome, lastVerified and slotsKept, so a caller can
 * look at them after the exit code has come back.
 */
#include "PhraseImport.h"

#include "CliExitCode.h"
#include "CliTransferReport.h"
#include "PedalCommandLine.h"

#include <unistd.h>

namespace
{
using Step = TransferOutcome::Step;
} // namespace

// The session is held by reference and must outlive this object. The store is tied to the
// session's pedal here, once, so the pedal has to be chosen before construction.
PhraseImport::PhraseImport (CliSession& sessionToUse)
    : session (sessionToUse)
    , arguments (sessionToUse.arguments)
    , store (SnapshotStore::getDefaultRoot(), SnapshotStore::identify (sessionToUse.pedal.device))
{
}

int PhraseImport::keepSnapshot (juce::uint32 slot)
{
    // Cleared first, so an early return never leaves the file of a previous slot behind.
    lastSnapshot = juce::File();

    if (arguments.noSnapshot)
        return exitSuccess;

    const auto slotName = "slot " + juce::String (slot);
    const juce::String nothingSent ("; nothing was sent (--no-snapshot imports without one)");

    // A store that cannot be had costs no transfer.
    if (const auto prepared = store.prepare (slot); prepared.failed())
    {
        session.complain ("cannot keep a snapshot of " + slotName + ": " + prepared.getErrorMessage() + nothingSent);
        return exitSnapshotError;
    }

    CliTransferReport report (session.progress, "snapshot " + juce::String (slot));
    juce::MemoryBlock phrase;
    const auto outcome = PhraseTransfer::readPhrase (session.pedal, slot, phrase, report);
    session.progress.finish();

    // An empty slot is reported as a failed step, so it is tested before the general failure
    // check; otherwise an import into an empty slot would be refused for want of a snapshot.
    if (outcome.failedStep == Step::emptySlot)
    {
        session.say (slotName.substring (0, 1).toUpperCase() + slotName.substring (1) + " is empty: no snapshot kept");
        return exitSuccess;
    }

    if (! outcome.succeeded())
    {
        // The session reports the transfer's own failure first. Its code is returned only for a
        // stopped transfer, so that a caller can tell a stop from a snapshot that could not be
        // made.
        const auto code = session.reportFailure (outcome, slot, false);
        session.complain ("cannot read the phrase in " + slotName + " to keep it as a snapshot" + nothingSent);
        return outcome.failedStep == Step::stopped ? code : exitSnapshotError;
    }

    SnapshotStore::Snapshot stored;

    if (const auto written = store.store (slot, phrase.getData(), phrase.getSize(), juce::Time::getCurrentTime(), stored); written.failed())
    {
        session.complain ("cannot store the snapshot of " + slotName + ": " + written.getErrorMessage() + nothingSent);
        return exitSnapshotError;
    }

    lastSnapshot = stored.file;
    // pruneSnapshots looks here, so a slot that returned early above is not pruned.
    slotsKept.addIfNotAlreadyThere (slot);
    session.say ("Snapshot of " + slotName + ": " + stored.file.getFullPathName());
    return exitSuccess;
}

int PhraseImport::send (juce::uint32 slot, const juce::File& source, const LoopShaping& shaping, const juce::File& shownSource)
{
    const auto& shown = shownSource == juce::File() ? source : shownSource;
    // Stays false on every path except a read-back that compared equal, so without --verify a
    // successful send still leaves it false.
    lastVerified = false;

    // A name of this process's own, so that the window or another command line importing at the same
    // time never shares the decoded file.
    const auto decodedName = "wavelift-cli-" + juce::String ((int) ::getpid()) + ".wav";

    CliTransferReport report (session.progress, "slot " + juce::String (slot));
    lastOutcome = PhraseTransfer::importPhrase (session.pedal, slot, source, decodedName, report, shaping);
    session.progress.finish();

    if (! lastOutcome.succeeded())
        return session.reportFailure (lastOutcome, slot, true, shown);

    session.say ("Slot " + juce::String (slot) + ": " + juce::String (lastOutcome.bytesTransferred) + " bytes sent from "
                 + shown.getFullPathName());

    if (const auto shaped = CliSession::describeShaping (shaping, lastOutcome.shaping); shaped.isNotEmpty())
        session.say (shaped);

    if (! arguments.verify)
        return exitSuccess;

    CliTransferReport readBack (session.progress, "verify " + juce::String (slot));
    juce::MemoryBlock stored;
    const auto verifyOutcome = PhraseTransfer::readPhrase (session.pedal, slot, stored, readBack);
    session.progress.finish();

    // The import has already succeeded here, so an empty slot means a mismatch, unlike in
    // keepSnapshot, where it is a normal case.
    if (verifyOutcome.failedStep == Step::emptySlot)
    {
        session.complain ("verify failed: slot " + juce::String (slot) + " is empty after the import");
        return exitVerifyMismatch;
    }

    if (! verifyOutcome.succeeded())
        return session.reportFailure (verifyOutcome, slot, false);

    // Compared with the data the import recorded as sent, not with the source file, because
    // conversion and shaping can make the two differ.
    if (const auto difference = PedalCommandLine::compareAudioFrames (report.sent, stored); difference.isNotEmpty())
    {
        session.complain ("verify failed: slot " + juce::String (slot) + " does not hold what was sent: " + difference);
        return exitVerifyMismatch;
    }

    lastVerified = true;
    session.say ("Verified: slot " + juce::String (slot) + " holds the same audio frames");
    return exitSuccess;
}

void PhraseImport::pruneSnapshots (juce::uint32 slot)
{
    // A slot that kept nothing now keeps what it had: --keep counts the snapshots an import adds to.
    if (slotsKept.contains (slot))
        store.prune (slot, arguments.keepSnapshots);
}
