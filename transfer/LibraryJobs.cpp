/*
 * Carries out jobs that touch many slots in two stages, planning and moving. The planning
 * functions only build a list of file and slot pairs, or a refusal, without reaching the pedal.
 * The replacing function takes such a list through three passes, converting everything, then
 * keeping snapshots, then sending, so that the early failures leave the pedal unchanged. Reading
 * and restoring go straight to the pedal, and failures of the sending jobs are all folded into one
 * result that names the part, the index and the count sent.
 */
#include "LibraryJobs.h"

#include "BackupFolder.h"
#include "DecodedPhraseFile.h"
#include "PhraseCapacity.h"

#include <future>
#include <memory>
#include <system_error>

namespace LibraryJobs
{
namespace
{
    using Step = TransferOutcome::Step;

    juce::String describeSlots (juce::uint32 numSlots)
    {
        // Zero is handled apart because numSlots is unsigned: 0 - 1 would wrap to 4294967295. With
        // 99 slots the text says 0 to 98.
        return numSlots == 0 ? juce::String ("the pedal has no slots") : "the pedal has slots 0 to " + juce::String (numSlots - 1);
    }
} // namespace

ReadAllResult readAllSlots (const Pedal& pedal, juce::uint32 numSlots, TransferReport& report, const SlotHandler& onSlotRead)
{
    ReadAllResult result;

    // A phrase is summed up on a thread of its own while the next one moves, so that the reading goes at
    // the pedal's pace; one waits for the other, so at most two phrases are held at a time and the
    // handler hears the slots in order, never two at once.
    std::future<void> summing;

    auto handOn = [&summing, &onSlotRead] (juce::uint32 slot, juce::MemoryBlock&& phrase)
    {
        // Waiting here is what keeps the handler calls in order and never overlapping. get() also
        // rethrows whatever the handler threw on its thread, so such an exception ends the
        // reading.
        if (summing.valid())
            summing.get();

        // slot is captured by value because the loop moves on while this runs. The handler is only
        // referenced, which holds because readAllSlots waits for the last call before it returns.
        auto sumUp = [&onSlotRead, slot] (const juce::MemoryBlock& bytes)
        {
            onSlotRead (slot, bytes.isEmpty() ? SlotSummary::makeEmpty() : SlotSummary::fromPhrase (bytes.getData(), bytes.getSize()), bytes);
        };

        // Shared, so that the bytes outlive this call on the other thread and are still there for
        // the catch block when no thread could be started.
        const auto bytes = std::make_shared<juce::MemoryBlock> (std::move (phrase));

        try
        {
            summing = std::async (std::launch::async, [sumUp, bytes]
                                  {
                                      sumUp (*bytes);
                                  });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: the reading waits for the summing instead.
            sumUp (*bytes);
        }
    };

    for (juce::uint32 slot = 0; slot < numSlots; ++slot)
    {
        juce::MemoryBlock phrase;
        const auto outcome = PhraseTransfer::readPhrase (pedal, slot, phrase, report);

        // An empty slot is an ordinary answer, not a failure: it is counted and handed on with no
        // bytes, which sumUp turns into an empty summary. It has to be tested before succeeded(),
        // which would otherwise end the reading.
        if (outcome.failedStep == Step::emptySlot)
        {
            ++result.numEmpty;
            handOn (slot, {});
            continue;
        }

        if (! outcome.succeeded())
        {
            // The slots already read stay counted and handed on. If slot 5 fails, the handler
            // still hears 0 to 4, the last of them by way of the wait after the loop.
            result.outcome = outcome;
            result.failedSlot = slot;
            break;
        }

        ++result.numPhrases;
        handOn (slot, std::move (phrase));
    }

    // Waits for the last slot's handler, also after a failure. With no slots, or when the last
    // summing ran on this thread, there is nothing to wait for.
    if (summing.valid())
        summing.get();

    return result;
}

Plan planDrop (const juce::StringArray& files, juce::uint32 firstSlot, juce::uint32 numSlots)
{
    Plan plan;

    if (files.isEmpty())
    {
        plan.refusal = "No files were dropped";
        return plan;
    }

    // This also catches a pedal with no slots, since 0 >= 0. Past this point numSlots is at least
    // 1, so numSlots - 1 below cannot wrap and at least one slot is free.
    if (firstSlot >= numSlots)
    {
        plan.refusal = "Slot " + juce::String (firstSlot) + " does not exist: " + describeSlots (numSlots);
        return plan;
    }

    // Signed 64-bit, so that the count of files, an int, compares without a signed and unsigned
    // mix. From slot 97 of 99 there are 2 free, so three files are refused and two go to 97 and
    // 98.
    const auto numFree = (juce::int64) numSlots - (juce::int64) firstSlot;

    if ((juce::int64) files.size() > numFree)
    {
        plan.refusal = juce::String (files.size()) + " files from slot " + juce::String (firstSlot) + " would pass the last slot, "
                       + juce::String (numSlots - 1) + ": there is room for " + juce::String (numFree);
        return plan;
    }

    for (int index = 0; index < files.size(); ++index)
        plan.replacements.add ({ firstSlot + (juce::uint32) index, juce::File (files[index]) });

    return plan;
}

namespace
{
    PhraseReplacement::Settings getReplacementSettings()
    {
        PhraseReplacement::Settings settings;
        // With verify on, a replacement can end in Step::verifying, which the callers count
        // differently from a failed sending.
        settings.verify = true;
        settings.decodedNameStart = "wavelift-library";
        return settings;
    }

    /** Fills in the result's part from a replacement's outcome that failed. */
    ReplacementResult& noteFailure (ReplacementResult& result, int index, const PhraseReplacement::Outcome& outcome)
    {
        using Step = PhraseReplacement::Step;
        using Part = ReplacementResult::Part;

        // Folds the steps of a replacement into the coarser parts a caller is told about.
        // Step::none leaves failedPart as it was, so this is meant only for outcomes that failed.
        switch (outcome.failedStep)
        {
            case Step::readingFormat:
            case Step::preparingPhrase:
                result.failedPart = Part::check;
                break;
            case Step::readingSnapshot:
            case Step::storingSnapshot:
                result.failedPart = Part::snapshot;
                break;
            case Step::sending:
                result.failedPart = Part::send;
                break;
            case Step::verifying:
                result.failedPart = Part::verify;
                break;
            case Step::none:
                break;
        }

        result.failedIndex = index;
        result.outcome = outcome.transfer;
        result.detail = outcome.detail;
        return result;
    }
} // namespace

ReplacementResult replacePhrases (const Pedal& pedal,
                                  const WavInfo& format,
                                  const juce::Array<PlannedReplacement>& replacements,
                                  const LoopShaping& shaping,
                                  const SnapshotStore& store,
                                  TransferReport& report,
                                  const SlotHandler& onSlotSent)
{
    ReplacementResult result;

    auto failCheck = [&result] (int index, const TransferOutcome& outcome)
    {
        // The result is returned by value and may already hold the shaping of the files before
        // this one; numSent is still 0, because checks run before any sending.
        result.failedPart = ReplacementResult::Part::check;
        result.failedIndex = index;
        result.outcome = outcome;
        return result;
    };

    // Every file is judged, and converted, before the pedal hears of any of them.
    const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    // Held in memory until sending, one entry for each replacement. Every pass of the loop below
    // either adds one phrase and one shaping or returns, so the indexes of phrases, result.shaping
    // and replacements stay in step.
    juce::Array<juce::MemoryBlock> phrases;

    for (int index = 0; index < replacements.size(); ++index)
    {
        const auto& replacement = replacements.getReference (index);

        if (replacement.slot >= format.recordCount)
            return failCheck (index,
                              TransferOutcome::failure (TransferOutcome::Step::input,
                                                        0,
                                                        "slot " + juce::String (replacement.slot) + " does not exist: " + describeSlots (format.recordCount)));

        juce::String kind, reason;

        if (const auto problem = InputFileCheck::check (replacement.source, kind, reason); problem != InputFileCheck::Problem::none)
        {
            // The specific reason is preferred; kind stands in when the check gave none.
            auto outcome = TransferOutcome::failure (TransferOutcome::Step::input, 0, reason.isNotEmpty() ? reason : kind);
            outcome.inputProblem = problem;
            return failCheck (index, outcome);
        }

        // A preview's result is what the user heard: it is sent as it is, not converted again.
        if (replacement.converted != juce::File())
        {
            juce::MemoryBlock phrase;

            if (! replacement.converted.loadFileAsData (phrase))
                return failCheck (index, TransferOutcome::failure (TransferOutcome::Step::conversion, 0, "the converted file " + replacement.converted.getFullPathName() + " cannot be read"));

            phrases.add (std::move (phrase));
            result.shaping.add (replacement.convertedShaping);
            continue;
        }

        DecodedPhraseFile decoded;

        if (const auto created = decoded.create ("wavelift-library"); created.failed())
            return failCheck (index, TransferOutcome::failure (TransferOutcome::Step::conversion, 0, created.getErrorMessage()));

        // The report is asked during the conversion whether to stop, so a long one can be given up
        // before anything is sent.
        const auto conversion = PhraseTransfer::convertPhrase (replacement.source, decoded.getFile(), format, sizeLimit, shaping, [&report]
                                                               {
                                                                   return report.shouldStop();
                                                               });

        if (! conversion.succeeded())
            return failCheck (index, conversion);

        juce::MemoryBlock phrase;

        // Loaded now because decoded lasts only for this pass of the loop, while the sending comes
        // after all files are converted.
        if (! decoded.getFile().loadFileAsData (phrase))
            return failCheck (index, TransferOutcome::failure (TransferOutcome::Step::conversion, 0, "the converted file cannot be read back"));

        phrases.add (std::move (phrase));
        result.shaping.add (conversion.shaping);
    }

    PhraseReplacement replacement (pedal, store, getReplacementSettings());

    // All snapshots come before the first sending: if the third slot's phrase cannot be kept, the
    // first two slots have not been overwritten either.
    for (int index = 0; index < replacements.size(); ++index)
        if (const auto kept = replacement.keepSnapshot (replacements.getReference (index).slot, report); ! kept.succeeded())
            return noteFailure (result, index, kept);

    for (int index = 0; index < replacements.size(); ++index)
    {
        const auto slot = replacements.getReference (index).slot;
        const auto& phrase = phrases.getReference (index);
        const auto sent = replacement.replaceWithPhrase (slot, phrase, report);

        // A phrase that could not be verified went in whole, but what the slot holds is not known.
        if (sent.failedStep == PhraseReplacement::Step::verifying)
            ++result.numSent;

        if (! sent.succeeded())
            return noteFailure (result, index, sent);

        ++result.numSent;
        onSlotSent (slot, SlotSummary::fromPhrase (phrase.getData(), phrase.getSize()), phrase);
    }

    return result;
}

ReplacementResult restoreSnapshot (const Pedal& pedal,
                                   const SnapshotStore::Snapshot& snapshot,
                                   const SnapshotStore& store,
                                   TransferReport& report,
                                   const SlotHandler& onSlotSent)
{
    ReplacementResult result;
    // These bytes serve only the handler's summary; the replacement gets the snapshot itself. They
    // are read first because a slot's older snapshots may be pruned once its phrase is in.
    juce::MemoryBlock phrase;
    snapshot.file.loadFileAsData (phrase);

    PhraseReplacement replacement (pedal, store, getReplacementSettings());
    const auto restored = replacement.restoreSnapshot (snapshot, report);

    // Counted as in replacePhrases: a phrase that fails verification has still been sent.
    if (restored.failedStep == PhraseReplacement::Step::verifying)
        result.numSent = 1;

    // There is a single replacement, so a failure always has index 0.
    if (! restored.succeeded())
        return noteFailure (result, 0, restored);

    result.numSent = 1;
    onSlotSent (snapshot.slot, SlotSummary::fromPhrase (phrase.getData(), phrase.getSize()), phrase);
    return result;
}

Plan planRestore (const juce::File& folder, juce::uint32 numSlots)
{
    Plan plan;
    const auto entries = BackupFolder::findPhrases (folder);

    if (entries.isEmpty())
    {
        plan.refusal = folder.getFullPathName() + " holds no slot-NN.wav files, as a backup writes them";
        return plan;
    }

    for (const auto& entry : entries)
    {
        if (entry.slot >= numSlots)
        {
            plan.refusal = entry.file.getFileName() + ": slot " + juce::String (entry.slot) + " does not exist: " + describeSlots (numSlots);
            // Entries before the bad one were already added, so they are dropped: a refused plan
            // carries no replacements. With 99 slots, a file for slot 99 refuses the whole folder.
            plan.replacements.clear();
            return plan;
        }

        plan.replacements.add ({ entry.slot, entry.file });
    }

    return plan;
}
} // namespace LibraryJobs
