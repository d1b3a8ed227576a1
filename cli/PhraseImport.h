#pragma once

#include "CliSession.h"
#include "transfer/SnapshotStore.h"

//==============================================================================
/**
    What import, import --all and restore do to a slot: keep its phrase as a snapshot (unless
    --no-snapshot), send the new phrase, read it back with --verify, and prune the slot's snapshots
    to --keep. Each step says what happened and gives an exit code, 0 when it succeeded.
*/
class PhraseImport final
{
public:
    explicit PhraseImport (CliSession& sessionToUse);

    /** Reads the slot's phrase and stores it as a snapshot; an empty slot keeps none. Fails with
        exitSnapshotError, before anything is sent, when either cannot be done. */
    int keepSnapshot (juce::uint32 slot);

    /** Converts the source (with the shaping) and sends it into the slot, then verifies it with --verify.
        The messages name shownSource, when given, as the file sent: the user's own, where the source is
        its converted copy. */
    int send (juce::uint32 slot, const juce::File& source, const LoopShaping& shaping, const juce::File& shownSource = {});

    /** Removes all but the newest --keep snapshots of the slot, when this import kept one of it. */
    void pruneSnapshots (juce::uint32 slot);

    const SnapshotStore& getStore() const noexcept { return store; }

    /** The last send, and the snapshot kept of the slot before it (none when nothing was kept). */
    TransferOutcome lastOutcome;
    juce::File lastSnapshot;
    bool lastVerified = false;

private:
    CliSession& session;
    const CliArguments& arguments;
    SnapshotStore store;
    juce::Array<juce::uint32> slotsKept;

    JUCE_DECLARE_NON_COPYABLE (PhraseImport)
};
