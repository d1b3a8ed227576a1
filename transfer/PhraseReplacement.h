#pragma once

#include "PhraseTransfer.h"
#include "SnapshotStore.h"

#include <map>

//==============================================================================
/**
    The one way to replace the phrase of a slot without losing the one it held: keep that phrase as a
    snapshot, send the new one, read it back when asked to, and only then prune the slot's snapshots.
    The library window and the command line replace phrases through it; the main window's plain import
    (PhraseTransfer::importPhrase) keeps no snapshots.

    Every call runs on the caller's thread (a worker thread of a window will do: nothing here touches a
    terminal, a window or the process's exit code), reports through the TransferReport it is given and
    asks its shouldStop() before each step and between the blocks of each data phase. Each call opens
    the pedal afresh, as PhraseTransfer does. One object serves one run of replacements on one pedal and
    remembers which slots it kept a snapshot of; it is not to be shared between threads.

    What the snapshot store holds after each outcome:
      - the replacement succeeded: the slot's old phrase is the slot's newest snapshot (unless the slot
        was empty, or snapshots are off), and the slot keeps at most keepCount snapshots, plus the one a
        restore sent, which is never pruned by that restore;
      - it failed or was stopped at any step (the pedal's format, the file to send, the snapshot, the
        send, the verification): nothing was pruned. A snapshot kept before the failure stays, so the
        slot's old phrase is in the store even where the slot may no longer hold it.
    A snapshot whose bytes equal the slot's newest one is not stored again: that one stands for it.
    A store whose folders are links or another user's (see SnapshotStore) fails at storingSnapshot
    before the pedal is asked for anything.
*/
class PhraseReplacement final
{
public:
    struct Settings
    {
        /** false replaces the phrase without keeping it (and prunes nothing). */
        bool keepSnapshots = true;

        /** How many snapshots of a slot stay after a replacement that succeeded; at least 1. */
        int keepCount = SnapshotStore::defaultKeep;

        /** Read the slot back after the send and compare its audio frames with what was sent. */
        bool verify = false;

        /** The start of the decoded copy's name (see DecodedPhraseFile), which says whose it is. */
        juce::String decodedNameStart { "wavelift" };
    };

    /** The step a replacement failed at. */
    enum class Step
    {
        none, ///< it succeeded
        readingFormat, ///< the pedal's format could not be read (transfer says how)
        preparingPhrase, ///< the file or snapshot to send could not be read, converted, or is too large for a slot (transfer says how)
        readingSnapshot, ///< the slot's phrase could not be read to keep it (transfer says how; it may have been stopped)
        storingSnapshot, ///< the store could not be had or written (detail says why); nothing was sent
        sending, ///< the send failed or was stopped (transfer says how, and whether the slot was touched)
        verifying, ///< the read-back failed (transfer says how), or the slot holds something else (detail says what)
    };

    struct Outcome
    {
        Step failedStep = Step::none;

        /** The exchange or conversion of the step that failed; after success, the send's (bytes sent,
            what the shaping did). */
        TransferOutcome transfer;

        /** storingSnapshot: the store's reason. verifying with a successful transfer: the difference. */
        juce::String detail;

        /** The snapshot that holds the phrase the slot had before, when one was kept or found equal. */
        bool hasSnapshot = false;
        SnapshotStore::Snapshot snapshot;

        /** false when the slot's phrase equalled its newest snapshot, which then stands for it. */
        bool snapshotIsNew = false;

        /** The slot held no phrase before: there was nothing to keep. */
        bool slotWasEmpty = false;

        /** The bytes the send moved into the slot (all of them once it succeeded), and what the loop
            shaping did to a converted file. */
        juce::uint32 bytesSent = 0;
        LoopShapingResult shaping;

        /** The slot was read back and holds the same audio frames as were sent. */
        bool verified = false;

        /** The snapshots the prune removed after success. */
        int numPruned = 0;

        bool succeeded() const noexcept { return failedStep == Step::none; }

        /** The pedal went away during the step that failed, at whatever step that was. */
        bool pedalWasDisconnected() const noexcept { return transfer.libusbError == LIBUSB_ERROR_NO_DEVICE; }

        /** The stop request ended it. */
        bool wasStopped() const noexcept { return transfer.failedStep == TransferOutcome::Step::stopped; }
    };

    PhraseReplacement (const PhraseTransfer::Pedal& pedal, const SnapshotStore& store, const Settings& settings);

    /** Keeps the slot's phrase as a snapshot, unless this object already did (or snapshots are off);
        an empty slot keeps none. A replacement of the slot calls it by itself: call it first only to
        keep several slots before the first of them is replaced (a restore of a backup). Fails with
        storingSnapshot before the pedal is asked for anything when the store cannot be had. */
    Outcome keepSnapshot (juce::uint32 slot, TransferReport& report);

    /** Replaces the slot's phrase with the file, converted to the pedal's format and shaped. The file is
        converted before the slot is read for its snapshot, so that a file that cannot be sent costs
        neither a read of the slot nor a snapshot. The source is never touched. */
    Outcome replaceWithFile (juce::uint32 slot, const juce::File& source, const LoopShaping& shaping, TransferReport& report);

    /** Replaces the slot's phrase with these bytes exactly as they are (a phrase already in the pedal's
        format, such as a converted backup file), after checking them against the slot's capacity. */
    Outcome replaceWithPhrase (juce::uint32 slot, const juce::MemoryBlock& phrase, TransferReport& report);

    /** Sends a snapshot back into its slot: the bytes the pedal once gave, unchanged, after checking them
        against the slot's capacity. This snapshot is never pruned by it. */
    Outcome restoreSnapshot (const SnapshotStore::Snapshot& snapshot, TransferReport& report);

    /** Compares the audio frames of two WAV files, not their headers: empty when they hold the same
        format and samples, otherwise the first difference in words. What was sent that is no WAV file
        has to come back byte for byte. */
    static juce::String compareAudioFrames (const juce::MemoryBlock& sent, const juce::MemoryBlock& stored);

    /** The same comparison of two streams that can seek, read a block of frames at a time. */
    static juce::String compareAudioFrames (juce::InputStream& sent, juce::InputStream& stored);

    const SnapshotStore& getStore() const noexcept { return store; }

private:
    /** A phrase to send: its bytes in memory, or else the file that holds them. */
    struct PhraseToSend
    {
        const juce::MemoryBlock* bytes = nullptr;
        juce::File file;

        /** A stream over the phrase from its start; nullptr when its file cannot be read. */
        std::unique_ptr<juce::InputStream> open() const;
    };

    Outcome send (juce::uint32 slot, const PhraseToSend& phrase, const juce::File& protectedSnapshot, TransferReport& report);
    Outcome readFormat (WavInfo& format, TransferReport& report) const;

    PhraseTransfer::Pedal pedal;
    SnapshotStore store;
    Settings settings;

    /** What keepSnapshot found for each slot it was asked about. */
    std::map<juce::uint32, Outcome> kept;

    JUCE_DECLARE_NON_COPYABLE (PhraseReplacement)
};
