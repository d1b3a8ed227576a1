/*
 * Checks the snapshot store and the backup folder reader against real temporary folders. The
 * store's tests go from its plain functions, which turn times and device strings into names, to
 * the files it writes, lists, finds and prunes. The POSIX tests then look at folder modes, links
 * and foreign owners. Times are written as snapshot names and read through parseName, so most of
 * the file tests rest on the parsing that the first test checks.
 */
#include "transfer/SnapshotStore.h"
#include "transfer/BackupFolder.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
    #include <sys/stat.h>
    #include <unistd.h>
#endif

namespace
{
// Makes a folder for one test and deletes it with its contents when the scope ends, also when a
// failed ASSERT returns early.
struct ScopedFolder
{
    ScopedFolder() { folder.createDirectory(); }
    ~ScopedFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::createTempFile ("snapshot-store");
};

// Turns a snapshot name into its time and drops the sequence number. The check is an EXPECT
// because gtest's ASSERT macros need a function that returns void.
juce::Time at (const char* iso)
{
    juce::Time time;
    int sequence = 0;
    EXPECT_TRUE (SnapshotStore::parseName (iso, time, sequence)) << iso;
    return time;
}
} // namespace

TEST (SnapshotStore, NamesSortAsTheyWereTakenAndReadBackInUtc)
{
    const juce::Time time (1797455112345); // 2026-12-16T21:05:12.345Z
    EXPECT_EQ (SnapshotStore::nameFor (time), "20261216T210512.345Z");
    EXPECT_EQ (SnapshotStore::formatUtc (time), "2026-12-16T21:05:12.345Z");
    EXPECT_EQ (SnapshotStore::nameFor (juce::Time (0)), "19700101T000000.000Z");
    EXPECT_EQ (SnapshotStore::nameFor (juce::Time (951782400000)), "20000229T000000.000Z");

    juce::Time parsed;
    // Starts at a value no name yields here, so the 3 below must have been written by parseName.
    int sequence = -1;
    ASSERT_TRUE (SnapshotStore::parseName ("20261216T210512.345Z-3", parsed, sequence));
    EXPECT_EQ (parsed, time);
    EXPECT_EQ (sequence, 3);

    // In order: no Z, month 13, 30 February, hour 25, a dash without a number, a suffix that is
    // not a number, a path before a valid name, and a plain word.
    for (const auto* notAName : { "20261212T202512.345", "20261312T202512.345Z", "20260230T000000.000Z", "20261212T252512.345Z", "20261212T202512.345Z-", "20261212T202512.345Z-x", "../20261212T202512.345Z", "snapshot" })
        EXPECT_FALSE (SnapshotStore::parseName (notAName, parsed, sequence)) << notAName;
}

TEST (SnapshotStore, APedalsStringsNeverLeaveTheStore)
{
    // Each character outside the kept set becomes one underscore, and so does a leading dot:
    // "../../etc" gives "_._.._etc". The two bytes of the accented letter count as one character.
    // Its literal is split because "da" would otherwise be read as more hex digits of the escape
    // before it.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "A1B2-c3_d.4", "A1B2-c3_d.4" },
        { "..", "_." },
        { ".", "_" },
        { "../../etc", "_._.._etc" },
        { "a/b\\c", "a_b_c" },
        { "", "unnamed" },
        { juce::String::fromUTF8 ("P\xc3\xa9"
                                  "dal\x1b[2J"),
          "P_dal__2J" },
        { juce::String::repeatedString ("x", 300), juce::String::repeatedString ("x", 64) },
    };

    for (const auto& [device, expected] : cases)
    {
        SCOPED_TRACE (device);
        const auto sanitised = SnapshotStore::sanitise (device);
        EXPECT_EQ (sanitised, expected);
        EXPECT_FALSE (sanitised.containsAnyOf ("/\\"));
        EXPECT_FALSE (sanitised.startsWithChar ('.'));
    }

    juce::UsbDeviceInfo device;
    device.busNumber = 1;
    device.deviceAddress = 5;
    // Without a serial number the bus number and address identify the pedal; with one, the
    // sanitised serial takes their place.
    EXPECT_EQ (SnapshotStore::identify (device), "1-5");
    device.serialNumber = "../SN 42";
    EXPECT_EQ (SnapshotStore::identify (device), "_._SN_42");

    const ScopedFolder root;
    // The pedal's name is handed over raw here, so the slot folder stays below the root only if
    // the store sanitises it itself.
    const SnapshotStore store (root.folder, "..");
    EXPECT_TRUE (store.getSlotFolder (3).isAChildOf (root.folder));
    EXPECT_EQ (store.getSlotFolder (3).getFileName(), "slot-03");
}

TEST (SnapshotStore, StoresListsFindsAndPrunesNewestFirst)
{
    const ScopedFolder root;
    const SnapshotStore store (root.folder.getChildFile ("not/there/yet"), "SN1");
    const char phrase[] = "RIFF....WAVE";

    EXPECT_TRUE (store.list (2).isEmpty());

    // Deliberately not in order of time, so a list in the order of writing would fail below.
    const auto times = { "20261216T210000.000Z", "20261216T200000.000Z", "20261216T220000.000Z" };

    for (const auto* time : times)
    {
        SnapshotStore::Snapshot stored;
        // sizeof counts the terminating zero, so 13 bytes are stored for the 12 characters. The
        // first call also has to make the missing parent folders.
        ASSERT_TRUE (store.store (2, phrase, sizeof (phrase), at (time), stored).wasOk());
        EXPECT_EQ (stored.name, time);
        EXPECT_EQ (stored.file.loadFileAsString(), juce::String (phrase));
    }

    // Two in the same millisecond keep both.
    SnapshotStore::Snapshot again;
    ASSERT_TRUE (store.store (2, phrase, sizeof (phrase), at ("20261216T220000.000Z"), again).wasOk());
    EXPECT_EQ (again.name, "20261216T220000.000Z-2");

    SnapshotStore::Snapshot otherSlot;
    ASSERT_TRUE (store.store (10, phrase, 4, at ("20261216T230000.000Z"), otherSlot).wasOk());

    // What the store did not write is not a snapshot.
    store.getSlotFolder (2).getChildFile ("notes.wav").replaceWithText ("x");
    // The store pads slot numbers to two digits, so its own folder is slot-02 and listAll must
    // pass over this one.
    store.getPedalFolder().getChildFile ("slot-2").createDirectory();

    juce::StringArray names;

    for (const auto& snapshot : store.list (2))
        names.add (snapshot.name);

    EXPECT_EQ (names.joinIntoString (" "), "20261216T220000.000Z-2 20261216T220000.000Z 20261216T210000.000Z 20261216T200000.000Z");

    const auto all = store.listAll();
    // Four snapshots in slot 2 and one in slot 10. Slots come in ascending order, so slot 10 is
    // last although it holds the newest snapshot.
    ASSERT_EQ (all.size(), 5);
    EXPECT_EQ (all.getFirst().slot, 2u);
    EXPECT_EQ (all.getLast().slot, 10u);
    EXPECT_EQ (all.getLast().bytes, 4);

    SnapshotStore::Snapshot found;
    EXPECT_TRUE (store.find (2, "20261216T210000.000Z.wav", found));
    EXPECT_EQ (found.time, at ("20261216T210000.000Z"));
    EXPECT_FALSE (store.find (2, "notes", found));
    EXPECT_FALSE (store.find (3, "20261216T210000.000Z", found));

    // The second argument is how many to keep and the result is how many went: 4 - 2 = 2. The
    // suffixed name counts as newer than its twin, and notes.wav neither counts nor goes.
    EXPECT_EQ (store.prune (2, 2), 2);
    names.clear();

    for (const auto& snapshot : store.list (2))
        names.add (snapshot.name);

    EXPECT_EQ (names.joinIntoString (" "), "20261216T220000.000Z-2 20261216T220000.000Z");
    EXPECT_TRUE (store.getSlotFolder (2).getChildFile ("notes.wav").existsAsFile());
    EXPECT_EQ (store.list (10).size(), 1);
}

#if ! JUCE_WINDOWS
TEST (SnapshotStore, FoldersAreTheOwnersOnlyAndAFolderThatCannotBeMadeIsSaid)
{
    const ScopedFolder root;
    const SnapshotStore store (root.folder.getChildFile ("data/wavelift/snapshots"), "SN1");
    ASSERT_TRUE (store.prepare (0).wasOk());

    for (const auto* path : { "data", "data/wavelift", "data/wavelift/snapshots", "data/wavelift/snapshots/SN1", "data/wavelift/snapshots/SN1/slot-00" })
    {
        SCOPED_TRACE (path);
        struct stat info;
        ASSERT_EQ (::stat (root.folder.getChildFile (path).getFullPathName().toRawUTF8(), &info), 0);
        // The mask drops the file type bits. The parents above the store's root must be private
        // too, since prepare made them as well.
        EXPECT_EQ (info.st_mode & 0777, 0700u);
    }

    // A file where a folder has to be: whoever runs the test, root included, cannot make it.
    const auto blocked = root.folder.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("not a folder"));
    const SnapshotStore blockedStore (blocked.getChildFile ("snapshots"), "SN1");
    const auto prepared = blockedStore.prepare (0);
    EXPECT_TRUE (prepared.failed());
    EXPECT_TRUE (prepared.getErrorMessage().contains (blocked.getFullPathName())) << prepared.getErrorMessage();

    SnapshotStore::Snapshot stored;
    EXPECT_TRUE (blockedStore.store (0, "x", 1, juce::Time::getCurrentTime(), stored).failed());
}

TEST (SnapshotStore, NeverFollowsALinkNorEntersAnotherUsersFolder)
{
    struct Planted
    {
        const char* what;
        const char* folder; // below the data folder
        bool isLink;
    };

    // A link at each of the store's own folders, and a folder of another user where that can be made.
    std::vector<Planted> cases { { "the application's folder", "wavelift", true },
                                 { "the root", "wavelift/snapshots", true },
                                 { "the pedal's folder", "wavelift/snapshots/SN1", true },
                                 { "the slot's folder", "wavelift/snapshots/SN1/slot-00", true } };

    // Giving a folder to another user takes root, so other users run the link cases alone.
    if (::geteuid() == 0)
        cases.push_back ({ "a folder of another user", "wavelift/snapshots/SN1", false });

    for (const auto& planted : cases)
    {
        SCOPED_TRACE (planted.what);
        const ScopedFolder scoped;
        const auto data = scoped.folder.getChildFile ("data");
        const auto elsewhere = scoped.folder.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        const auto plantedFolder = data.getChildFile (planted.folder);
        // Makes the parents only: the last part of the path must still be free for the link.
        ASSERT_TRUE (plantedFolder.getParentDirectory().createDirectory().wasOk());

        // What a prune would take for snapshots, were it to follow the link.
        const auto bait = elsewhere.getChildFile ("20261216T210000.000Z.wav");
        ASSERT_TRUE (bait.replaceWithText ("x"));
        ASSERT_TRUE (elsewhere.getChildFile ("20261216T200000.000Z.wav").replaceWithText ("x"));

        if (planted.isLink)
        {
            ASSERT_TRUE (elsewhere.createSymbolicLink (plantedFolder, false));
        }
        else
        {
            ASSERT_TRUE (plantedFolder.createDirectory().wasOk());
            ASSERT_EQ (::chown (plantedFolder.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        }

        // The root is the same in each case, so the planted folder lies above it, at it, or one or
        // two levels below it.
        const SnapshotStore store (data.getChildFile ("wavelift/snapshots"), "SN1");
        const auto prepared = store.prepare (0);
        ASSERT_TRUE (prepared.failed());
        EXPECT_TRUE (prepared.getErrorMessage().contains (planted.isLink ? "link" : "another user")) << prepared.getErrorMessage();
        EXPECT_TRUE (store.check (0).failed());

        SnapshotStore::Snapshot stored;
        EXPECT_TRUE (store.store (0, "x", 1, juce::Time::getCurrentTime(), stored).failed());
        EXPECT_TRUE (store.list (0).isEmpty());
        // Keeping one of the two bait files would delete the other if the link were followed, so
        // both this result and the count below would change.
        EXPECT_EQ (store.prune (0, 1), 0);
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "nothing was made or removed there";
    }
}
#endif

//==============================================================================
TEST (BackupFolder, ReadsBackOnlyTheNamesExportAllWrites)
{
    const ScopedFolder backup;

    for (const auto* name : { "slot-00.wav", "slot-03.wav", "slot-12.wav", "slot-100.wav", "slot-7.wav", "slot-007.wav", "slot-01.WAV", "SLOT-04.WAV", "slot-02.wav.part", "take.wav", "slot-xx.wav", "slot-.wav" })
        ASSERT_TRUE (backup.folder.getChildFile (name).replaceWithText ("x"));

    ASSERT_TRUE (backup.folder.getChildFile ("slot-05.wav").createDirectory());

    juce::StringArray found;

    for (const auto& entry : BackupFolder::findPhrases (backup.folder))
    {
        found.add (juce::String (entry.slot) + "=" + entry.file.getFileName());
        // The slot number must lead back to the very same file. That is why slot-7.wav and
        // slot-007.wav are not taken: slot 7 is written as slot-07.wav.
        EXPECT_EQ (BackupFolder::fileFor (backup.folder, entry.slot), entry.file);
    }

    // Sorted by slot number, not by name, which would put slot-100 before slot-12.
    EXPECT_EQ (found.joinIntoString (" "), "0=slot-00.wav 3=slot-03.wav 12=slot-12.wav 100=slot-100.wav");

    // What looks like a slot file and is not taken is said, with the slot its name stands for.
    juce::StringArray skipped;

    for (const auto& entry : BackupFolder::findSkipped (backup.folder))
        skipped.add (entry.file.getFileName() + (entry.reason == BackupFolder::Skipped::Reason::notAFile ? "/" : "") + "="
                     + juce::String (entry.slot));

    // Sorted by name with capitals first. The .part file, take.wav, slot-xx.wav and slot-.wav are
    // in neither list, as they have no slot number or do not end in .wav.
    EXPECT_EQ (skipped.joinIntoString (" "), "SLOT-04.WAV=4 slot-007.wav=7 slot-01.WAV=1 slot-05.wav/=5 slot-7.wav=7");
}
