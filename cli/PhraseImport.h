#pragma once

#include "CliSession.h"
#include "transfer/PhraseReplacement.h"

//==============================================================================
/**
    What import, import --all and restore say of a replacement: each call hands one to the engine's
    PhraseReplacement (with --no-snapshot, --keep and --verify), says what came of it and gives the exit
    code, 0 when it succeeded.
*/
class PhraseImport final
{
public:
    explicit PhraseImport (CliSession& sessionToUse);

    /** Keeps the slot's phrase as a snapshot before any slot is replaced (see PhraseReplacement). */
    int keepSnapshot (juce::uint32 slot);

    /** Converts the file (with the shaping) and replaces the slot's phrase with it. */
    int replaceWithFile (juce::uint32 slot, const juce::File& source, const LoopShaping& shaping);

    /** Replaces the slot's phrase with bytes already converted from shownSource, which the messages name. */
    int replaceWithPhrase (juce::uint32 slot, const juce::MemoryBlock& phrase, const juce::File& shownSource);

    /** Sends the snapshot back into its slot, as it is. */
    int restoreSnapshot (const SnapshotStore::Snapshot& snapshot);

    const SnapshotStore& getStore() const noexcept { return replacement.getStore(); }

    /** The last replacement. */
    PhraseReplacement::Outcome lastOutcome;

private:
    int finish (juce::uint32 slot, const PhraseReplacement::Outcome& outcome, const juce::File& shown, const LoopShaping& shaping, bool isSnapshot);
    int reportSnapshotFailure (juce::uint32 slot, const PhraseReplacement::Outcome& outcome);
    void saySnapshot (juce::uint32 slot, const PhraseReplacement::Outcome& outcome);

    CliSession& session;
    const CliArguments& arguments;
    PhraseReplacement replacement;
    juce::Array<juce::uint32> slotsSaid;

    JUCE_DECLARE_NON_COPYABLE (PhraseImport)
};
