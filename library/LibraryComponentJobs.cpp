/*
 * Runs the library window's transfers with the pedal on a job thread, one job at a time. startJob
 * enters the JobGate, starts the thread and holds the exchange lock while the job's run method
 * moves the phrases. Each run method takes the pedal once, moves the bar through a JobReport,
 * hands rows to postSlotUpdate and ends in finishJob. The stop and shutdown flags reach a running
 * transfer through the report's shouldStop. The job uses the component throughout, so
 * finishJobsForShutdown has to join the thread before the component's members go.
 */
#include "LibraryComponent.h"

#include "transfer/BackupFolder.h"
#include "transfer/ConnectionTexts.h"
#include "transfer/JobGate.h"
#include "transfer/JobOutcomeTexts.h"

#include <system_error>

namespace
{
using Step = TransferOutcome::Step;

juce::String slotName (juce::uint32 slot)
{
    return "Slot " + juce::String (slot);
}
} // namespace

//==============================================================================
/** Moves the engine's progress into the window's bar, over all the phrases of a job, and stops the
    data phase when the user or the shutdown asks. Job thread. */
struct LibraryComponent::JobReport final : public TransferReport
{
    // A job with no phrases still counts as one, so the divisions by numPhrases never divide by
    // zero.
    JobReport (LibraryComponent& ownerToPostTo, int numPhrasesInJob)
        : owner (ownerToPostTo)
        , numPhrases (juce::jmax (1, numPhrasesInJob))
    {
    }

    void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes) override
    {
        // A negative result is an error and not a byte count, and a total of zero would be divided
        // by; the bar stays where it was in both cases.
        if (result < 0 || totalBytes == 0)
            return;

        // bytesBefore leaves out the block just moved, so its result is added. With 300 bytes
        // before, 100 now and 800 in total the phrase is 0.5 done; as phrase index 2 of 4 that
        // puts the bar at 2.5 * 100 / 4 = 62.5. The limit in the next step keeps a phrase inside
        // its own share of the bar.
        const auto phraseDone = (double) (bytesBefore + (juce::uint32) result) / (double) totalBytes;
        owner.progress = (float) ((phraseIndex.load() + juce::jlimit (0.0, 1.0, phraseDone)) * 100.0 / numPhrases);
    }

    bool shouldStop() override { return owner.stopRequested.load() || owner.shuttingDown.load(); }

    // The index is the number of phrases already done, so index 3 of 4 gives 75 and an index equal
    // to numPhrases gives the full bar.
    void nextPhrase (int index)
    {
        phraseIndex = index;
        owner.progress = (float) (index * 100.0 / numPhrases);
    }

    LibraryComponent& owner;
    const int numPhrases;

    /** Moved on by whoever hears a phrase is done, which may be another thread than the transfer's. */
    std::atomic<int> phraseIndex { 0 };
};

//==============================================================================
bool LibraryComponent::startJob (const juce::String& startText, std::function<void()> job)
{
    // A refusal here leaves status, progress and flags untouched. The running check has to come
    // before the join, which would otherwise block the caller until the whole transfer had ended.
    if (shuttingDown.load() || jobRunning.load())
        return false;

    // The last job has ended all but its return.
    if (jobThread.joinable())
        jobThread.join();

    // The join above also waits for the last job's leave(), which comes after jobRunning turns
    // false. Without it that leave() could still arrive after this entry.
    if (! JobGate::getInstance().tryEnter (this))
        return false;

    // Set before the thread exists: set afterwards, it could overwrite the false of a job that had
    // already ended. An old stop request is cleared too, or it would stop the new job at once.
    jobRunning = true;
    stopRequested = false;
    progress = 0.0f;
    showStatus (startText);
    updateCommandStates();

    try
    {
        // A query that still talks to the pedal finishes first: the pedal serves one exchange at a time.
        jobThread = std::thread ([this, job = std::move (job)]
                                 {
                                     // Waits before the exchange lock is taken, so the lock is not
                                     // held during the wait.
                                     queryWorker.waitUntilIdle();

                                     {
                                         // The inner block releases the lock before the gate is
                                         // left, so whoever enters the gate next does not find
                                         // this job still holding it.
                                         const std::lock_guard<std::mutex> exchange (JobGate::getInstance().getExchangeLock());
                                         job();
                                     }

                                     // The thread object stays joinable after this; the next
                                     // startJob or the shutdown joins it.
                                     jobRunning = false;
                                     JobGate::getInstance().leave (this);
                                 });
    }
    catch (const std::system_error& error)
    {
        // The std::thread constructor throws when no thread can be started. No job will then clear
        // the flag or leave the gate, so both are undone here.
        jobRunning = false;
        JobGate::getInstance().leave (this);
        showStatus ("The job could not be started: " + juce::String (error.what()));
        updateCommandStates();
        return false;
    }

    return true;
}

// Blocks until the job thread has ended. The flag goes up first: from then on startJob refuses new
// jobs and shouldStop tells the running transfer to end, so the join need not wait for all the
// remaining phrases.
void LibraryComponent::finishJobsForShutdown()
{
    shuttingDown = true;
    listReader.stop();

    if (jobThread.joinable())
        jobThread.join();
}

// The run methods call this on the job thread, once for a job and not once for each slot, so one
// context and device serve the job from its first phrase to its last.
LibraryJobs::Pedal LibraryComponent::makeJobPedal()
{
    return { usbManager->getTransferContext(), copySelectedDevice() };
}

// Ends the bar with -1, which lies outside the 0 to 100 of a running job. It runs inside the job,
// so the exchange lock is still held and jobRunning is still true when the text is posted.
void LibraryComponent::finishJob (const juce::String& finalStatus)
{
    progress = -1.0f;
    postStatus (finalStatus);
}

//==============================================================================
void LibraryComponent::runReadAll (juce::uint32 numSlots)
{
    const auto pedal = makeJobPedal();
    JobReport report (*this, (int) numSlots);

    const auto result = LibraryJobs::readAllSlots (pedal, numSlots, report, [this, &report] (juce::uint32 slot, const SlotSummary& summary, const juce::MemoryBlock& phrase)
                                                   {
                                                       // Stays as constructed when the slot is empty, so
                                                       // the row then gets no phrase file to play.
                                                       PhraseCache::PhraseFile cached;

                                                       // A phrase that cannot be cached is still shown; only a second transfer is needed for it later.
                                                       if (phrase.getSize() > 0)
                                                           PhraseCache::writePhraseFile (slot, phrase.getData(), phrase.getSize(), cached);

                                                       postSlotUpdate (slot, summary, cached);
                                                       // Slots count from 0, so a finished slot n means n +
                                                       // 1 are done: after slot 4 of 10 the bar stands at
                                                       // 50.
                                                       report.nextPhrase ((int) slot + 1);
                                                   });

    // Empty slots count as read, since the pedal has answered for them too.
    const auto numRead = result.numPhrases + result.numEmpty;

    if (result.outcome.succeeded())
        return finishJob ("All " + juce::String (numSlots) + " slots read: " + juce::String (result.numPhrases) + " phrase(s), "
                          + juce::String (result.numEmpty) + " empty");

    // A stop asked for is not an error, so it gets a status text and no box. The advice to plug
    // the pedal in again is added only when the transfer could not leave it idle.
    if (result.outcome.failedStep == Step::stopped)
        return finishJob ("Stopped: " + juce::String (numRead) + " of " + juce::String (numSlots) + " slots read; "
                          + slotName (result.failedSlot) + " and those after it are not read"
                          + (result.outcome.pedalLeftIdle ? juce::String() : juce::String (" (plug the pedal in again)")));

    const auto texts = postFailure (slotName (result.failedSlot), result.outcome, false, {});
    finishJob ("Reading stopped at " + slotName (result.failedSlot) + ": " + texts.status);
}

// Reads one slot so that it can be played, but does not start the player. It leaves a cached file,
// which updatePlaybackControls looks for once the job is no longer running.
void LibraryComponent::runReadSlot (juce::uint32 slot)
{
    const auto pedal = makeJobPedal();
    JobReport report (*this, 1);
    juce::MemoryBlock phrase;
    const auto outcome = PhraseTransfer::readPhrase (pedal, slot, phrase, report);

    // An empty slot comes back as a failed step, so it has to be sorted out before the general
    // failure below; it updates the row and shows no box.
    if (outcome.failedStep == TransferOutcome::Step::emptySlot)
    {
        postSlotUpdate (slot, SlotSummary::makeEmpty());
        return finishJob (slotName (slot) + " is empty: there is nothing to play");
    }

    if (! outcome.succeeded())
    {
        // The phrase travels from the pedal to the computer, as in an export, so the export texts
        // fit.
        const auto texts = JobOutcomeTexts::forExport (outcome);

        if (texts.hasBox)
            postOutcomeBox (texts.boxTitle, slotName (slot) + ": " + texts.boxText);

        return finishJob (slotName (slot) + " could not be read to play it: " + texts.status);
    }

    PhraseCache::PhraseFile cached;

    if (const auto written = PhraseCache::writePhraseFile (slot, phrase.getData(), phrase.getSize(), cached); written.failed())
    {
        // The row still learns what the slot holds, but gets no cached file, so playback has
        // nothing to start from.
        postSlotUpdate (slot, SlotSummary::fromPhrase (phrase.getData(), phrase.getSize()));
        return finishJob (slotName (slot) + " was read but cannot be played: " + written.getErrorMessage());
    }

    postSlotUpdate (slot, SlotSummary::fromPhrase (phrase.getData(), phrase.getSize()), cached);
    finishJob (slotName (slot) + " read; playing it");
}

void LibraryComponent::runExport (juce::Array<juce::uint32> slots, juce::File destination)
{
    const auto pedal = makeJobPedal();
    // One slot goes to the destination itself as a file; with two or more the destination is a
    // folder and BackupFolder names the files.
    const auto intoFolder = slots.size() > 1;
    JobReport report (*this, slots.size());
    int numWritten = 0;
    juce::StringArray emptySlots;

    for (int index = 0; index < slots.size(); ++index)
    {
        const auto slot = slots[index];
        const auto file = intoFolder ? BackupFolder::fileFor (destination, slot) : destination;
        // Takes the index and not numWritten, so the bar also moves on past empty slots.
        report.nextPhrase (index);

        // The save dialog has asked about a file that is there; the files of a folder were checked first.
        const auto outcome = PhraseTransfer::exportPhrase (pedal, slot, file, report, PendingDestinationFile::ExistingFile::replace);

        if (outcome.failedStep == Step::emptySlot)
        {
            postSlotUpdate (slot, SlotSummary::makeEmpty());
            emptySlots.add (juce::String (slot));
            continue;
        }

        // The first real failure ends the export; files written before it stay, and the text
        // counts them. When the third of five slots fails and none was empty, it says 2.
        if (! outcome.succeeded())
        {
            postFailure (slotName (slot), outcome, false, {});
            const auto stopped = outcome.failedStep == Step::stopped;
            return finishJob ((stopped ? "Stopped at " : "Export failed at ") + slotName (slot) + ": " + juce::String (numWritten)
                              + " phrase(s) written before it; " + file.getFileName() + " is as it was");
        }

        ++numWritten;
        postWrittenPhrase (slot, file);
    }

    // A single slot that turned out empty leaves this text empty, and the separator below is then
    // left out: "empty, nothing written: slot 7". With slots 3 and 7 chosen and 7 empty, the
    // folder text comes first, followed by "; " and the same words.
    auto text = intoFolder ? juce::String (numWritten) + " phrase(s) written to " + destination.getFullPathName()
                           : (numWritten == 1 ? slotName (slots.getFirst()) + " written to " + destination.getFullPathName() : juce::String());

    if (! emptySlots.isEmpty())
        text << (text.isEmpty() ? "" : "; ") << "empty, nothing written: slot " << emptySlots.joinIntoString (", ");

    finishJob (text);
}

// Goes through the slots from 0 to numSlots - 1 in order and ends at the first failure other than
// an empty slot. Files written up to then stay in the folder.
void LibraryComponent::runBackUp (juce::File folder, juce::uint32 numSlots)
{
    const auto pedal = makeJobPedal();
    JobReport report (*this, (int) numSlots);
    int numWritten = 0;
    int numEmpty = 0;

    for (juce::uint32 slot = 0; slot < numSlots; ++slot)
    {
        const auto file = BackupFolder::fileFor (folder, slot);
        report.nextPhrase ((int) slot);

        // The names were found free before the first phrase moved; one that appeared since is kept.
        const auto outcome = PhraseTransfer::exportPhrase (pedal, slot, file, report, PendingDestinationFile::ExistingFile::keep);

        if (outcome.failedStep == Step::emptySlot)
        {
            ++numEmpty;
            postSlotUpdate (slot, SlotSummary::makeEmpty());
            continue;
        }

        if (! outcome.succeeded())
        {
            postFailure (slotName (slot), outcome, false, {});
            const auto stopped = outcome.failedStep == Step::stopped;
            return finishJob ((stopped ? "Backup stopped at " : "Backup failed at ") + slotName (slot) + ": " + juce::String (numWritten)
                              + " phrase(s) were written to " + folder.getFullPathName() + " before it");
        }

        ++numWritten;
        postWrittenPhrase (slot, file);
    }

    // The loop's last call passed numSlots - 1, which is short of the full bar; this brings it to
    // 100 before finishJob puts it away.
    report.nextPhrase ((int) numSlots);
    finishJob ("Backup done: " + juce::String (numWritten) + " phrase(s) written to " + folder.getFullPathName() + ", " + juce::String (numEmpty)
               + " empty slot(s) skipped");
}

//==============================================================================
void LibraryComponent::startReplacements (juce::Array<LibraryJobs::PlannedReplacement> replacements, const LoopShaping& shaping, const juce::String& kind)
{
    // Format and store are taken before the job starts and captured by value, so the job works
    // with what was set when the user asked and does not read wavInfo from its own thread.
    const auto format = wavInfo;
    const auto store = makeSnapshotStore();

    startJob ("Importing", [this, replacements, shaping, kind, format, store]
              {
                  // The inner function may capture by reference because runReplacements calls it
                  // before it returns, while the outer job still holds the captured values.
                  runReplacements (replacements, shaping, kind, [&] (TransferReport& report, const LibraryJobs::SlotHandler& onSlotSent)
                                   {
                                       return LibraryJobs::replacePhrases (makeJobPedal(), format, replacements, shaping, store, report, onSlotSent);
                                   });
              });
}

void LibraryComponent::startRestore (const SnapshotStore::Snapshot& snapshot, const juce::String& kind)
{
    const auto store = makeSnapshotStore();

    startJob ("Restoring", [this, snapshot, kind, store]
              {
                  // A restore takes the same way as an import, as a list of one replacement with
                  // default shaping whose source is the snapshot's file; the result texts name
                  // that file.
                  runReplacements ({ { snapshot.slot, snapshot.file } }, {}, kind, [&] (TransferReport& report, const LibraryJobs::SlotHandler& onSlotSent)
                                   {
                                       return LibraryJobs::restoreSnapshot (makeJobPedal(), snapshot, store, report, onSlotSent);
                                   });
              });
}

void LibraryComponent::runReplacements (const juce::Array<LibraryJobs::PlannedReplacement>& replacements,
                                        const LoopShaping& shaping,
                                        const juce::String& kind,
                                        const std::function<LibraryJobs::ReplacementResult (TransferReport&, const LibraryJobs::SlotHandler&)>& replace)
{
    // Each phrase is read for its snapshot, sent and read back: three transfers for each in the bar.
    JobReport report (*this, replacements.size() * 3);
    // Counts the transfers begun over the whole job, not those of one phrase; countingReport
    // raises it through a reference.
    int transfersStarted = 0;

    // Stands between the engine and the bar: it turns each new transfer into one step of the
    // JobReport and passes blocks and stop requests on unchanged.
    struct CountingReport final : public TransferReport
    {
        CountingReport (JobReport& barToMove, int& startedCount)
            : bar (barToMove)
            , started (startedCount)
        {
        }

        void stageReached (Stage stage) override
        {
            // The count is raised after use, so the first transfer has index 0. One replacement
            // makes three steps, starting at 0, 33.3 and 66.7; a fourth transfer would stay on the
            // last step and not run past the end.
            if (stage == Stage::receiving || stage == Stage::sending)
                bar.nextPhrase (juce::jmin (started++, bar.numPhrases - 1));
        }

        void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes) override { bar.blockMoved (bytesBefore, result, totalBytes); }
        bool shouldStop() override { return bar.shouldStop(); }

        JobReport& bar;
        int& started;
    };

    CountingReport countingReport (report, transfersStarted);

    // Called for a slot that was sent. The result of the cache write is not looked at, since the
    // row is to show the new summary either way.
    const auto result = replace (countingReport, [this] (juce::uint32 slot, const SlotSummary& summary, const juce::MemoryBlock& phrase)
                                 {
                                     PhraseCache::PhraseFile cached;
                                     PhraseCache::writePhraseFile (slot, phrase.getData(), phrase.getSize(), cached);
                                     postSlotUpdate (slot, summary, cached);
                                 });

    using Part = LibraryJobs::ReplacementResult::Part;
    // Keeps the index inside the list even when nothing failed, so the reference below is valid.
    // The list must hold at least one replacement.
    const auto failedIndex = juce::jlimit (0, replacements.size() - 1, result.failedIndex);
    const auto& failed = replacements.getReference (failedIndex);
    const auto failedSlot = "slot " + juce::String (failed.slot);
    // Empty when the first phrase failed, so the texts below simply lose this clause.
    const auto sentBefore = result.numSent > 0 ? juce::String (result.numSent) + " phrase(s) were sent before it; " : juce::String();

    // The part that failed decides what can be said about the slot. Each case returns except send,
    // which goes on below the switch because its text depends on whether the slot was touched.
    switch (result.failedPart)
    {
        case Part::none:
        {
            auto text = kind + " done: " + juce::String (result.numSent) + " phrase(s) sent";

            // With one replacement the limit above always gives index 0, so failedSlot names the
            // right slot here although nothing failed.
            if (replacements.size() == 1)
                text = kind + " done: " + failedSlot + " holds " + replacements.getFirst().source.getFileName();

            // The shaping results are matched to the replacements by index, and a phrase with
            // nothing to tell adds nothing. With several phrases the file name goes before each
            // description to tell them apart.
            for (int index = 0; index < result.shaping.size(); ++index)
                if (const auto shaped = JobOutcomeTexts::describeShaping (shaping, result.shaping.getReference (index)); shaped.isNotEmpty())
                    text << (replacements.size() == 1 ? ". " : "; " + replacements.getReference (index).source.getFileName() + ": ") << shaped;

            return finishJob (text);
        }

        case Part::check:
        {
            // The box and the status name the source file and not the slot, because it is the file
            // that was refused.
            const auto texts = postFailure (failed.source.getFileName(), result.outcome, true, failed.source.getFullPathName());
            return finishJob (kind + " refused: " + failed.source.getFileName() + " cannot go to " + failedSlot
                              + (texts.status.isNotEmpty() ? " (" + texts.status + ")" : juce::String()) + "; nothing was sent");
        }

        case Part::snapshot:
        {
            if (result.outcome.failedStep == Step::stopped)
                return finishJob ("Stopped before anything was sent: every slot holds what it held");

            // The detail comes first when there is one; otherwise the transfer's own failure is
            // described, as an export because a snapshot is read from the pedal.
            const auto reason = result.detail.isNotEmpty() ? result.detail : describeFailure (result.outcome, false, {}).status;
            postOutcomeBox (kind + " Error", "The phrase in " + failedSlot + " cannot be kept as a snapshot: " + reason + "\nNothing was sent.");
            return finishJob (kind + " refused: the phrase in " + failedSlot + " cannot be kept as a snapshot; nothing was sent");
        }

        case Part::verify:
            // What the slot holds is not confirmed in either case below, so the row drops its old
            // summary and cached file.
            postSlotUpdate (failed.slot, {});

            // A successful outcome here means the reading back worked and the content differed. A
            // failed one means the check itself could not be made, so the text asks for a new read
            // and does not send the user to undo.
            if (result.outcome.succeeded())
            {
                postOutcomeBox (kind + " Error", "After the send, " + failedSlot + " does not hold what was sent: " + result.detail);
                return finishJob (kind + " failed at " + failedSlot + ": " + sentBefore + "it does not hold what was sent; Undo replace (Ctrl+Z) sends its old phrase back");
            }

            return finishJob (kind + ": " + failedSlot + " was sent but could not be read back to check it; " + sentBefore + "read it again (F5)");

        case Part::send:
            break;
    }

    // The slot that failed may no longer hold its old phrase once the pedal has heard of the new one.
    if (result.outcome.slotTouched)
        postSlotUpdate (failed.slot, {});

    const auto holdsNow = result.outcome.slotTouched ? failedSlot + " may no longer hold its old phrase: Undo replace (Ctrl+Z) sends it back"
                                                     : failedSlot + " holds what it held";

    if (result.outcome.failedStep == Step::stopped)
        return finishJob ("Stopped at " + failedSlot + ": " + sentBefore + holdsNow);

    // Only the box is wanted here; the returned status is left aside because the line below has to
    // say what the slot holds now.
    postFailure (failedSlot, result.outcome, true, failed.source.getFullPathName());
    finishJob (kind + " failed at " + failedSlot + ": " + sentBefore + holdsNow);
}

// userPath matters for imports only; callers that read from the pedal pass an empty one.
JobOutcomeTexts LibraryComponent::describeFailure (const TransferOutcome& outcome, bool isImport, const juce::String& userPath)
{
    // The compact window's texts, except for a pedal that another program holds, which they do not tell.
    if (outcome.failedStep == Step::open && outcome.libusbError == LIBUSB_ERROR_BUSY)
    {
        JobOutcomeTexts texts;
        texts.status = ConnectionTexts::inUseElsewhere();
        texts.hasBox = true;
        texts.boxTitle = "Pedal in use";
        texts.boxText = ConnectionTexts::inUseElsewhere();
        return texts;
    }

    return isImport ? JobOutcomeTexts::forImport (outcome, userPath) : JobOutcomeTexts::forExport (outcome);
}

// Posts the box, if the outcome has one, and returns the texts so that the caller can build its
// own status line. It does not end the job: the caller still has to call finishJob.
JobOutcomeTexts LibraryComponent::postFailure (const juce::String& whatFailed, const TransferOutcome& outcome, bool isImport, const juce::String& userPath)
{
    const auto texts = describeFailure (outcome, isImport, userPath);

    if (texts.hasBox)
        postOutcomeBox (texts.boxTitle, whatFailed + ": " + texts.boxText);

    return texts;
}

// Reads the exported file back from disk to fill the row and the cache, so the slot can be played
// without another transfer. If the file cannot be loaded the row stays as it was, and the export
// still counts as written.
void LibraryComponent::postWrittenPhrase (juce::uint32 slot, const juce::File& file)
{
    juce::MemoryBlock written;
    PhraseCache::PhraseFile cached;

    if (file.loadFileAsData (written))
    {
        PhraseCache::writePhraseFile (slot, written.getData(), written.getSize(), cached);
        postSlotUpdate (slot, SlotSummary::fromPhrase (written.getData(), written.getSize()), cached);
    }
}
