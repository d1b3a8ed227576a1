/*
 * Sends a stored phrase back into its slot. The steps run in a fixed order and the first to fail
 * gives the exit code: choose the pedal, read its format, check the snapshot store, pick the
 * snapshot, restore it. The pedal comes before PhraseImport, whose constructor reads the chosen
 * device.
 */
#include "RestoreCommand.h"

#include "CliExitCode.h"
#include "PhraseImport.h"

int RestoreCommand::run()
{
    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = session.readFormat (format, true); read != exitSuccess)
        return read;

    PhraseImport phraseImport (session);
    const auto& store = phraseImport.getStore();
    const auto slot = arguments.slot;

    if (const auto checked = store.check (slot); checked.failed())
    {
        session.complain ("cannot restore slot " + juce::String (slot) + ": " + checked.getErrorMessage() + "; nothing was sent");
        return exitSnapshotError;
    }

    // Chosen before the slot's own phrase joins the snapshots, which would otherwise be the newest.
    SnapshotStore::Snapshot chosen;

    if (arguments.snapshotName.isNotEmpty())
    {
        if (! store.find (slot, arguments.snapshotName, chosen))
        {
            session.complain ("slot " + juce::String (slot) + " has no snapshot '" + arguments.snapshotName + "' in "
                              + store.getSlotFolder (slot).getFullPathName() + "; 'wavelift-cli snapshots " + juce::String (slot)
                              + "' lists them");
            return exitInputFileError;
        }
    }
    else
    {
        const auto snapshots = store.list (slot);

        if (snapshots.isEmpty())
        {
            session.complain ("slot " + juce::String (slot) + " has no snapshots in " + store.getSlotFolder (slot).getFullPathName());
            return exitInputFileError;
        }

        // list() puts the newest first, the order SnapshotsCommand announces in its heading, so no
        // sorting is needed here.
        chosen = snapshots.getFirst();
    }

    // Said before the transfer, so that the user sees which snapshot was picked when none was
    // named.
    session.say ("Restoring snapshot " + chosen.name + " into slot " + juce::String (slot));
    return phraseImport.restoreSnapshot (chosen);
}
