#include "LibraryJobs.h"

#include "BackupFolder.h"
#include "DecodedPhraseFile.h"
#include "PhraseCapacity.h"

namespace LibraryJobs
{
namespace
{
    using Step = TransferOutcome::Step;

    juce::String describeSlots (juce::uint32 numSlots)
    {
        return numSlots == 0 ? juce::String ("the pedal has no slots") : "the pedal has slots 0 to " + juce::String (numSlots - 1);
    }
} // namespace

ReadAllResult readAllSlots (const Pedal& pedal, juce::uint32 numSlots, TransferReport& report, const SlotHandler& onSlotRead)
{
    ReadAllResult result;

    for (juce::uint32 slot = 0; slot < numSlots; ++slot)
    {
        juce::MemoryBlock phrase;
        const auto outcome = PhraseTransfer::readPhrase (pedal, slot, phrase, report);

        if (outcome.failedStep == Step::emptySlot)
        {
            ++result.numEmpty;
            onSlotRead (slot, SlotSummary::makeEmpty(), {});
            continue;
        }

        if (! outcome.succeeded())
        {
            result.outcome = outcome;
            result.failedSlot = slot;
            return result;
        }

        ++result.numPhrases;
        onSlotRead (slot, SlotSummary::fromPhrase (phrase.getData(), phrase.getSize()), phrase);
    }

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

    if (firstSlot >= numSlots)
    {
        plan.refusal = "Slot " + juce::String (firstSlot) + " does not exist: " + describeSlots (numSlots);
        return plan;
    }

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

ReplacementResult replacePhrases (const Pedal& pedal,
                                  const WavInfo& format,
                                  const juce::Array<PlannedReplacement>& replacements,
                                  const LoopShaping& shaping,
                                  const SnapshotStore& store,
                                  TransferReport& report,
                                  const SlotHandler& onSlotSent)
{
    ReplacementResult result;

    auto fail = [&result] (ReplacementResult::Part part, int index, const TransferOutcome& outcome)
    {
        result.failedPart = part;
        result.failedIndex = index;
        result.outcome = outcome;
        return result;
    };

    // Every file is judged, and converted, before anything is sent.
    const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    juce::OwnedArray<DecodedPhraseFile> converted;

    for (int index = 0; index < replacements.size(); ++index)
    {
        const auto& replacement = replacements.getReference (index);

        if (replacement.slot >= format.recordCount)
            return fail (ReplacementResult::Part::check, index, TransferOutcome::failure (TransferOutcome::Step::input, 0, "slot " + juce::String (replacement.slot) + " does not exist: " + describeSlots (format.recordCount)));

        juce::String kind, reason;

        if (const auto problem = InputFileCheck::check (replacement.source, kind, reason); problem != InputFileCheck::Problem::none)
        {
            auto outcome = TransferOutcome::failure (TransferOutcome::Step::input, 0, reason.isNotEmpty() ? reason : kind);
            outcome.inputProblem = problem;
            return fail (ReplacementResult::Part::check, index, outcome);
        }

        auto* decoded = converted.add (new DecodedPhraseFile());

        if (const auto created = decoded->create ("wavelift-library"); created.failed())
            return fail (ReplacementResult::Part::check, index, TransferOutcome::failure (TransferOutcome::Step::conversion, 0, created.getErrorMessage()));

        // A preview's result is what the user heard: it is copied, not converted again. The copy is this
        // job's own, so the preview may go meanwhile.
        if (replacement.converted != juce::File())
        {
            if (! replacement.converted.copyFileTo (decoded->getFile()))
                return fail (ReplacementResult::Part::check, index, TransferOutcome::failure (TransferOutcome::Step::conversion, 0, "the converted file " + replacement.converted.getFullPathName() + " cannot be copied"));

            result.shaping.add (replacement.convertedShaping);
            continue;
        }

        const auto conversion = PhraseTransfer::convertPhrase (replacement.source, decoded->getFile(), format, sizeLimit, shaping);

        if (! conversion.succeeded())
            return fail (ReplacementResult::Part::check, index, conversion);

        result.shaping.add (conversion.shaping);
    }

    for (int index = 0; index < replacements.size(); ++index)
    {
        const auto slot = replacements.getReference (index).slot;

        if (const auto prepared = store.prepare (slot); prepared.failed())
        {
            result.snapshotProblem = prepared.getErrorMessage();
            return fail (ReplacementResult::Part::snapshot, index, {});
        }

        juce::MemoryBlock phrase;
        const auto read = PhraseTransfer::readPhrase (pedal, slot, phrase, report);

        if (read.failedStep == TransferOutcome::Step::emptySlot)
            continue;

        if (! read.succeeded())
            return fail (ReplacementResult::Part::snapshot, index, read);

        SnapshotStore::Snapshot stored;

        if (const auto written = store.store (slot, phrase.getData(), phrase.getSize(), juce::Time::getCurrentTime(), stored); written.failed())
        {
            result.snapshotProblem = written.getErrorMessage();
            return fail (ReplacementResult::Part::snapshot, index, {});
        }
    }

    for (int index = 0; index < replacements.size(); ++index)
    {
        const auto slot = replacements.getReference (index).slot;
        juce::MemoryBlock sent;

        if (! converted[index]->getFile().loadFileAsData (sent))
            return fail (ReplacementResult::Part::send, index, TransferOutcome::failure (TransferOutcome::Step::conversion, 0, "the converted file cannot be read back"));

        // Already in the pedal's format and shaped: the import sends the converted file as it is.
        const auto outcome = PhraseTransfer::importPhrase (pedal, slot, converted[index]->getFile(), "wavelift-library", report);

        if (! outcome.succeeded())
            return fail (ReplacementResult::Part::send, index, outcome);

        ++result.numSent;
        store.prune (slot, SnapshotStore::defaultKeep);
        onSlotSent (slot, SlotSummary::fromPhrase (sent.getData(), sent.getSize()), sent);
    }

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
            plan.replacements.clear();
            return plan;
        }

        plan.replacements.add ({ entry.slot, entry.file });
    }

    return plan;
}
} // namespace LibraryJobs
