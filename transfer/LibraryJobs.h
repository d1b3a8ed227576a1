#pragma once

#include "PhraseReplacement.h"
#include "PhraseTransfer.h"
#include "SlotSummary.h"
#include "SnapshotStore.h"

#include <functional>

//==============================================================================
/**
    The engine's part of the library window's jobs on every slot: reading them all, and planning which
    file goes to which slot for a drop of files and for the restore of a backup. Plain code on the
    caller's thread that knows no window.
*/
namespace LibraryJobs
{
using Pedal = PhraseTransfer::Pedal;

/** Hears each slot as soon as it has been read: its summary and its phrase (empty for an empty slot). */
using SlotHandler = std::function<void (juce::uint32 slot, const SlotSummary& summary, const juce::MemoryBlock& phrase)>;

struct ReadAllResult
{
    /** The first failure other than an empty slot, which ends the reading; success when all were read. */
    TransferOutcome outcome;
    juce::uint32 failedSlot = 0;
    int numPhrases = 0;
    int numEmpty = 0;
};

/** Reads the slots from 0 to numSlots - 1, one after the other, each on a fresh exchange. onSlotRead is
    called on a thread of its own while the next slot is read, in slot order and never twice at once;
    every call has returned when this returns. */
ReadAllResult readAllSlots (const Pedal& pedal, juce::uint32 numSlots, TransferReport& report, const SlotHandler& onSlotRead);

//==============================================================================
/** One file to send into one slot. */
struct PlannedReplacement
{
    PlannedReplacement() = default;
    PlannedReplacement (juce::uint32 slotToReplace, const juce::File& sourceFile)
        : slot (slotToReplace)
        , source (sourceFile)
    {
    }

    juce::uint32 slot = 0;
    juce::File source;

    /** The source already converted into the pedal's format with the shaping (an import's preview made
        it), to be sent as it is, and what that shaping did; when empty, the source is converted. */
    juce::File converted;
    LoopShapingResult convertedShaping;
};

/** Which file goes where, or why nothing may be sent. */
struct Plan
{
    juce::Array<PlannedReplacement> replacements;

    /** Why the plan is refused as a whole; empty when it may go ahead. */
    juce::String refusal;

    bool isRefused() const noexcept { return refusal.isNotEmpty(); }
};

/** Files dropped on a slot go to it and the slots after it, in the order given. A drop that would pass
    the last slot is refused as a whole, with the reason. */
Plan planDrop (const juce::StringArray& files, juce::uint32 firstSlot, juce::uint32 numSlots);

/** The restore of a backup folder: every slot-NN.wav in it into slot NN (see BackupFolder). A folder
    without such files, or with one for a slot the pedal does not have, is refused. */
Plan planRestore (const juce::File& folder, juce::uint32 numSlots);

//==============================================================================
/** How a replacement of one or more slots' phrases ended. */
struct ReplacementResult
{
    enum class Part
    {
        none, ///< every phrase was sent
        check, ///< a file cannot be read or converted, or does not fit: nothing was sent
        snapshot, ///< a slot's phrase could not be kept as a snapshot: nothing was sent
        send, ///< a phrase could not be sent: those before it were
        verify ///< a phrase was sent but the slot does not hold it (detail says what differs)
    };

    Part failedPart = Part::none;

    /** The failure of that part's transfer or conversion, and the replacement it concerns. */
    TransferOutcome outcome;
    int failedIndex = -1;

    /** Part::snapshot: why the store could not keep the phrase; Part::verify: what the slot holds instead. */
    juce::String detail;

    /** The phrases sent before a failure, or all of them. */
    int numSent = 0;

    /** What the shaping did to each file, in the plan's order. */
    juce::Array<LoopShapingResult> shaping;

    bool succeeded() const noexcept { return failedPart == Part::none; }
};

/** Replaces the slots' phrases with the files, all or nothing as far as the pedal allows: every file is
    checked and converted (and shaped) into the pedal's format first, and when one cannot be, nothing is
    sent; then the phrase of every slot to be replaced is kept in the store (an empty slot keeps none),
    and only then are the phrases sent, each read back and compared, in the plan's order (see
    PhraseReplacement, which prunes a slot's snapshots only once its phrase is in). onSlotSent hears each
    phrase sent, with its bytes. */
ReplacementResult replacePhrases (const Pedal& pedal,
                                  const WavInfo& format,
                                  const juce::Array<PlannedReplacement>& replacements,
                                  const LoopShaping& shaping,
                                  const SnapshotStore& store,
                                  TransferReport& report,
                                  const SlotHandler& onSlotSent);

/** Sends a snapshot back into its slot, keeping what the slot holds now as a snapshot first. */
ReplacementResult restoreSnapshot (const Pedal& pedal,
                                   const SnapshotStore::Snapshot& snapshot,
                                   const SnapshotStore& store,
                                   TransferReport& report,
                                   const SlotHandler& onSlotSent);
} // namespace LibraryJobs
