/*
 * Lists the stored snapshots of the chosen pedal, as JSON or as plain lines. The pedal is chosen
 * first because its device identifies the store. arguments.hasSlot decides between one slot and
 * all of them, and has to steer the check, the list and the folder alike. Having no snapshots is a
 * success in both forms.
 */
#include "SnapshotsCommand.h"

#include "CliExitCode.h"
#include "JsonText.h"
#include "transfer/PhraseCapacity.h"
#include "transfer/SnapshotStore.h"

int SnapshotsCommand::run()
{
    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    const SnapshotStore store (SnapshotStore::getDefaultRoot(), SnapshotStore::identify (session.pedal.device));
    if (const auto checked = store.check (arguments.hasSlot ? std::optional<juce::uint32> (arguments.slot) : std::nullopt); checked.failed())
    {
        session.complain ("cannot list the snapshots: " + checked.getErrorMessage());
        return exitSnapshotError;
    }

    const auto snapshots = arguments.hasSlot ? store.list (arguments.slot) : store.listAll();
    const auto folder = arguments.hasSlot ? store.getSlotFolder (arguments.slot) : store.getPedalFolder();

    if (arguments.json)
    {
        juce::Array<juce::var> entries;

        for (const auto& snapshot : snapshots)
        {
            // The var made from this pointer below shares ownership by reference count and frees
            // the object with the last reference, so there is no delete; the same holds for
            // document.
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("slot", (juce::int64) snapshot.slot);
            entry->setProperty ("name", snapshot.name);
            entry->setProperty ("time", SnapshotStore::formatUtc (snapshot.time));
            entry->setProperty ("bytes", snapshot.bytes);
            entry->setProperty ("file", snapshot.file.getFullPathName());
            entries.add (juce::var (entry));
        }

        auto* document = new juce::DynamicObject();
        document->setProperty ("device", CliSession::placeOf (session.pedal.device));
        document->setProperty ("pedal", store.getPedalIdentity());
        document->setProperty ("folder", folder.getFullPathName());
        // An empty list still gives a whole document, with an empty array here.
        document->setProperty ("snapshots", entries);
        session.out << JsonText::write (juce::var (document)) << "\n"
                    << std::flush;
        return exitSuccess;
    }

    // Slot 7 puts "slot 7 of " before the pedal's description; without a slot the prefix is empty.
    const auto whose = juce::String (arguments.hasSlot ? "slot " + juce::String (arguments.slot) + " of " : "") + session.describePedal();

    if (snapshots.isEmpty())
    {
        session.out << "No snapshots of " << whose << " in " << CliSession::printable (folder.getFullPathName()) << std::endl;
        return exitSuccess;
    }

    session.out << "Snapshots of " << whose << " in " << CliSession::printable (folder.getFullPathName()) << ", newest first:" << std::endl;

    // Slot numbers are padded to two digits, 7 to 07, which keeps the columns in line.
    for (const auto& snapshot : snapshots)
        session.out << "  slot " << juce::String (snapshot.slot).paddedLeft ('0', 2) << "  " << snapshot.name << "  "
                    << formatFileSize ((double) snapshot.bytes) << std::endl;

    return exitSuccess;
}
