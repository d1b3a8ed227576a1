/*
 * Follows one slot's replacement through its steps: prepare the new phrase, read the slot, store
 * that as a snapshot, send, read back if asked, and prune old snapshots last.
 * PhraseReplacementTest sets up a pedal, a store with three older snapshots and a source file, and
 * makeReplacement() builds the object under test from them. A table of failures breaks the run at
 * one step after another and checks that no snapshot was pruned. The later tests cover success,
 * restores, an unwritable disk and keeping several slots before sending to them.
 */
#include "transfer/PhraseReplacement.h"
#include "TransferTestBus.h"
#include "ui/AudioFixtures.h"

#include <csignal>
#include <sys/resource.h>

namespace
{
using Step = PhraseReplacement::Step;
using TransferStep = TransferOutcome::Step;

// The slot used throughout, except where a test needs a second one. Its snapshots and its phrase
// are prepared in SetUp().
constexpr juce::uint32 slot = 2;

/** A pedal whose slot holds a phrase, and a store that holds three older, different phrases of it. */
class PhraseReplacementTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // Has to come before setSlot() below, which goes through the `pedal` pointer.
        addPedal();

        store = std::make_unique<SnapshotStore> (folder.getChildFile ("snapshots"), "VP0001");

        for (int index = 0; index < 3; ++index)
        {
            SnapshotStore::Snapshot stored;
            // Sizes are 1000, 1004 and 1008 bytes, one stereo 16-bit frame apart. The store does
            // not keep a phrase equal to the newest snapshot again, so equal phrases would leave
            // fewer than three files.
            const auto bytes = AudioFixtures::makeWavBytes (44100, 2, 16, 1000 + (size_t) index * 4);
            // The times are one second apart, which gives the three snapshots a definite order. A
            // failed ASSERT in SetUp() keeps the test body from running on a half-built store.
            ASSERT_TRUE (store->store (slot, bytes.data(), bytes.size(), juce::Time (1797455112345 + index * 1000), stored).wasOk());
            // Inserting at the front puts the last one stored first, the same order as
            // store->list(), so the two can be compared directly.
            olderSnapshots.insert (0, stored.file);
        }

        // Exactly three blocks of 4096 bytes, 12288 in all. The cases that stop after a number of
        // blocks count on this: blocks 1 to 3 belong to the snapshot, block 4 is the first one
        // sent.
        slotPhrase = AudioFixtures::makeWavBytes (44100, 2, 16, 3 * 4096);
        pedal->setSlot (slot, slotPhrase);

        // 8292 bytes: two full blocks and a short third, so a send also covers a last block that
        // is not full.
        newPhrase = AudioFixtures::makeWavBytes (44100, 2, 16, 2 * 4096 + 100);
        source = folder.getChildFile ("take.wav");
        // The source is already in the format that the pedal takes, so a successful replacement is
        // expected to leave these very bytes in the slot.
        writeFileBytes (source, newPhrase);
    }

    // keepCount is how many snapshots of a slot may remain after a success. Without verify the
    // slot is not read back, which matters to tests that count reads or blocks.
    PhraseReplacement makeReplacement (int keepCount, bool verify = false) const
    {
        PhraseReplacement::Settings settings;
        settings.keepCount = keepCount;
        settings.verify = verify;
        settings.decodedNameStart = "replacement-test";
        return PhraseReplacement (getPedal(), *store, settings);
    }

    // Reduces the store's list to its files, newest first, so that one comparison covers which
    // snapshots exist and in what order.
    juce::Array<juce::File> listFiles() const
    {
        juce::Array<juce::File> files;

        for (const auto& snapshot : store->list (slot))
            files.add (snapshot.file);

        return files;
    }

    // Counts the commands that announce a phrase, not the data phases after them. An announcement
    // whose data broke off still counts, and 0 proves that the pedal was never told of a new
    // phrase.
    int countAnnouncements() const
    {
        const auto record = pedal->getRecord (false);
        return (int) std::count_if (record.commands.begin(), record.commands.end(), [] (const auto& command)
                                    {
                                        return command.opcode == (std::uint32_t) PedalCommandKind::sendWavData;
                                    });
    }

public:
    // These are public because the arrange functions in the failure table are not members of the
    // fixture, and one of them changes newPhrase and source.
    std::unique_ptr<SnapshotStore> store;
    juce::Array<juce::File> olderSnapshots; // newest first
    std::vector<std::uint8_t> slotPhrase, newPhrase;
    juce::File source;
};

/** While it lives, a file may grow to this many bytes: a larger write fails as on a full disk (EFBIG,
    its signal ignored). */
class FileSizeLimit final
{
public:
    // 0 means no limit, which lets a caller create the object in every case of a table. `active`
    // then stays false and the destructor changes nothing.
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        if (maxBytes == 0 || ::getrlimit (RLIMIT_FSIZE, &unlimited) != 0)
            return;

        auto limited = unlimited;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        limited.rlim_cur = maxBytes;
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error that the code under test can report.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        active = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
    }

    ~FileSizeLimit()
    {
        // The limit goes up before the old handler comes back; the other way round, a write in
        // between could still raise the signal and end the test run. Both settings belong to the
        // whole process, so the object should live no longer than the call it is meant for.
        if (active)
        {
            ::setrlimit (RLIMIT_FSIZE, &unlimited);
            std::signal (SIGXFSZ, previousHandler);
        }
    }

private:
    // The limits found at construction and put back at the end. They need not be infinite.
    struct rlimit unlimited
    {
    };
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
};

//==============================================================================
/** How a replacement goes wrong, and what the store and the slot must hold after it. */
struct FailureCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits or underscores.
    const char* name;
    // Runs just before the replacement and sets up the fault. It is given the fixture, the pedal
    // and the report because a case may need to change any one of them: the source file, the
    // pedal's behaviour or the moment of a stop.
    std::function<void (PhraseReplacementTest&, VirtualPedal&, RecordingReport&)> arrange;
    bool verify;
    // expectedStep is the step of the replacement that failed, expectedTransferStep the reason
    // given by the transfer beneath it. The second is none where no transfer went wrong, as with a
    // full disk or a mismatch found by verifying.
    Step expectedStep;
    TransferStep expectedTransferStep;

    /** Whether the slot's phrase was kept before the failure, and whether the pedal heard of a phrase. */
    bool snapshotKept;
    // Once this is true the slot's contents are not checked, since a send that has begun may have
    // changed them.
    bool announced;

    /** When above 0, how large a file may grow during the replacement. */
    rlim_t fileSizeLimit = 0;

    // GoogleTest finds this function through the argument's type and prints the case's name
    // instead of the object's raw bytes.
    friend void PrintTo (const FailureCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ReplacementFailureTest : public PhraseReplacementTest,
                               public ::testing::WithParamInterface<FailureCase>
{
};

// The same body serves the whole table. In each case the pedal's old phrase must survive, either
// in the slot itself or as a new snapshot.
TEST_P (ReplacementFailureTest, PrunesNothingAndKeepsTheSlotsPhrase)
{
    const auto& testCase = GetParam();
    RecordingReport report;
    // The fault has to be in place before the replacement starts, since some cases already fail
    // while the phrase is prepared.
    testCase.arrange (*this, *pedal, report);

    // Keep 3, and three older phrases: one more snapshot pruned at the wrong time would cost the oldest.
    auto replacement = makeReplacement (3, testCase.verify);
    const auto outcome = [&]
    {
        // The limit lives inside a lambda that is called at once, so it is lifted as soon as the
        // outcome is there. The checks below then work with files under normal conditions.
        FileSizeLimit limit (testCase.fileSizeLimit);
        return replacement.replaceWithFile (slot, source, {}, report);
    }();

    EXPECT_EQ (outcome.failedStep, testCase.expectedStep);
    EXPECT_EQ (outcome.transfer.failedStep, testCase.expectedTransferStep);
    EXPECT_EQ (outcome.numPruned, 0);
    EXPECT_EQ (countAnnouncements(), testCase.announced ? 1 : 0);

    // Starts with the three older files and puts the new snapshot in front if one was kept. That
    // makes four files with a keep count of 3, which is right here: pruning waits for a success
    // that did not come.
    auto expected = olderSnapshots;

    if (testCase.snapshotKept)
    {
        ASSERT_TRUE (outcome.hasSnapshot);
        EXPECT_TRUE (outcome.snapshotIsNew);
        EXPECT_EQ (readFileBytes (outcome.snapshot.file), slotPhrase);
        expected.insert (0, outcome.snapshot.file);
    }

    EXPECT_EQ (listFiles(), expected);
    // store->list() might pass over a file it does not recognise, so the folder's entries are
    // counted as well; a leftover from a broken write would make one too many.
    EXPECT_EQ (store->getSlotFolder (slot).getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), expected.size())
        << "no partial snapshot is left";
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_EQ (readFileBytes (source), newPhrase);

    // If nothing was announced, the slot must still hold its first phrase, byte for byte.
    if (! testCase.announced)
    {
        EXPECT_EQ (pedal->getSlot (slot), slotPhrase);
    }
}

INSTANTIATE_TEST_SUITE_P (
    EachFailure,
    ReplacementFailureTest,
    ::testing::Values (
        FailureCase { "RefusedAsTooLarge",
                      [] (PhraseReplacementTest&, VirtualPedal& p, RecordingReport&)
                      {
                          auto format = p.getWavInfo();
                          // The new phrase has 8248 bytes after its header, which is 2062 frames
                          // and so well above 1000. It is refused before the slot is read, hence
                          // neither a snapshot nor an announcement.
                          format.maxSamples = 1000;
                          p.setWavInfo (format);
                      },
                      false,
                      Step::preparingPhrase,
                      TransferStep::capacity,
                      false,
                      false },
        FailureCase { "RefusedAsNoAudio",
                      [] (PhraseReplacementTest& test, VirtualPedal&, RecordingReport&)
                      {
                          const std::string noAudio ("not audio at all");
                          // newPhrase has to follow the source file, because the test ends by
                          // comparing the two to show that the source was not altered.
                          test.newPhrase.assign (noAudio.begin(), noAudio.end());
                          test.source.replaceWithText (noAudio);
                      },
                      false,
                      Step::preparingPhrase,
                      TransferStep::conversion,
                      false,
                      false },
        FailureCase { "StoppedWhileTheSnapshotIsRead",
                      [] (PhraseReplacementTest&, VirtualPedal&, RecordingReport& report)
                      {
                          // One of the snapshot's three blocks has arrived. A partly read phrase
                          // must not be stored, and nothing may be sent without its snapshot.
                          report.stopAfterBlocks = 1;
                      },
                      false,
                      Step::readingSnapshot,
                      TransferStep::stopped,
                      false,
                      false },
        FailureCase { "UnpluggedWhileTheSnapshotIsRead",
                      [] (PhraseReplacementTest&, VirtualPedal& p, RecordingReport&)
                      {
                          PedalDataPhaseFault vanish;
                          vanish.vanishAfterBlocks = 1;
                          // toHost is the direction of reads, so this hits the snapshot, the first
                          // transfer of the run.
                          p.setDataPhaseFault (PedalDataDirection::toHost, vanish);
                      },
                      false,
                      Step::readingSnapshot,
                      TransferStep::dataPhase,
                      false,
                      false },
        FailureCase { "StoppedWhileSending",
                      [] (PhraseReplacementTest&, VirtualPedal&, RecordingReport& report)
                      {
                          // The snapshot's three blocks, then one of the new phrase.
                          report.stopAfterBlocks = 4;
                      },
                      false,
                      Step::sending,
                      TransferStep::stopped,
                      true,
                      true },
        FailureCase { "UnpluggedWhileSending",
                      [] (PhraseReplacementTest&, VirtualPedal& p, RecordingReport&)
                      {
                          PedalDataPhaseFault vanish;
                          vanish.vanishAfterBlocks = 1;
                          // With the fault on fromHost the snapshot's read goes through
                          // undisturbed, and the pedal vanishes after the first block of the new
                          // phrase. The old phrase is then in the store, which is why snapshotKept
                          // is true.
                          p.setDataPhaseFault (PedalDataDirection::fromHost, vanish);
                      },
                      false,
                      Step::sending,
                      TransferStep::dataPhase,
                      true,
                      true },
        FailureCase { "DiskFullWhileTheSnapshotIsStored",
                      [] (PhraseReplacementTest&, VirtualPedal&, RecordingReport&) {},
                      false,
                      Step::storingSnapshot,
                      TransferStep::none,
                      false,
                      false,
                      10000 }, // the decoded phrase fits, the slot's larger one does not
        FailureCase { "VerifyMismatch",
                      [] (PhraseReplacementTest&, VirtualPedal& p, RecordingReport&)
                      {
                          PedalDataPhaseFault corrupt;
                          // The transfer itself completes, and just the stored copy differs by a
                          // byte. Nothing but the read-back can notice this, so the case needs
                          // verify and expects no failed transfer step.
                          corrupt.corruptStoredByteFromEnd = 1;
                          p.setDataPhaseFault (PedalDataDirection::fromHost, corrupt);
                      },
                      true,
                      Step::verifying,
                      TransferStep::none,
                      true,
                      true }),
    [] (const auto& info)
    {
        return std::string (info.param.name);
    });

//==============================================================================
TEST_F (PhraseReplacementTest, PrunesToTheKeepCountOnlyOnceTheSlotHoldsTheNewPhrase)
{
    RecordingReport report;
    // Three older snapshots and the new one make four; with a keep count of 3, one has to go.
    auto replacement = makeReplacement (3, true);

    const auto outcome = replacement.replaceWithFile (slot, source, {}, report);

    ASSERT_TRUE (outcome.succeeded()) << (int) outcome.failedStep << " " << outcome.detail;
    EXPECT_TRUE (outcome.verified);
    EXPECT_EQ (outcome.bytesSent, (juce::uint32) newPhrase.size());
    EXPECT_EQ (pedal->getSlot (slot), newPhrase);
    EXPECT_EQ (outcome.numPruned, 1);
    // The file missing from this list is olderSnapshots[2], the oldest.
    EXPECT_EQ (listFiles(), juce::Array<juce::File> ({ outcome.snapshot.file, olderSnapshots[0], olderSnapshots[1] }));
    EXPECT_EQ (readFileBytes (outcome.snapshot.file), slotPhrase);
    EXPECT_TRUE (getDecodedFiles().isEmpty());
}

TEST_F (PhraseReplacementTest, APhraseEqualToTheNewestSnapshotIsNotStoredAgain)
{
    const auto newest = readFileBytes (olderSnapshots[0]);
    // The slot now holds the same bytes as the newest snapshot, so its phrase is already kept.
    pedal->setSlot (slot, newest);
    RecordingReport report;
    auto replacement = makeReplacement (3);

    const auto outcome = replacement.replaceWithFile (slot, source, {}, report);

    ASSERT_TRUE (outcome.succeeded());
    EXPECT_TRUE (outcome.hasSnapshot);
    // hasSnapshot is still true and snapshot names the file that was there before: the caller can
    // rely on a kept copy whether or not a new one was written. The store stays at three files,
    // within the keep count.
    EXPECT_FALSE (outcome.snapshotIsNew);
    EXPECT_EQ (outcome.snapshot.file, olderSnapshots[0]);
    EXPECT_EQ (listFiles(), olderSnapshots);
}

TEST_F (PhraseReplacementTest, AnEmptySlotKeepsNothingAndPrunesNothing)
{
    pedal->setSlot (slot, {});
    RecordingReport report;
    // A keep count of 1 would remove two of the three files if pruning ran. With an empty slot no
    // snapshot is added, and the older ones must all stay.
    auto replacement = makeReplacement (1);

    const auto outcome = replacement.replaceWithFile (slot, source, {}, report);

    ASSERT_TRUE (outcome.succeeded());
    EXPECT_TRUE (outcome.slotWasEmpty);
    EXPECT_FALSE (outcome.hasSnapshot);
    EXPECT_EQ (listFiles(), olderSnapshots);
    EXPECT_EQ (pedal->getSlot (slot), newPhrase);
}

TEST_F (PhraseReplacementTest, AStoreThatCannotBeHadCostsNoTransfer)
{
    // A plain file takes the name of slot 5's folder, so that folder cannot be created.
    store->getPedalFolder().getChildFile ("slot-05").replaceWithText ("a file where the folder belongs");
    RecordingReport report;
    auto replacement = makeReplacement (3);

    const auto outcome = replacement.replaceWithFile (5, source, {}, report);

    // The pedal's slot 5 is empty and would give nothing to store, yet the run ends here: the
    // store is tried before any phrase is announced.
    EXPECT_EQ (outcome.failedStep, Step::storingSnapshot);
    EXPECT_TRUE (outcome.detail.isNotEmpty());
    EXPECT_FALSE (pedal->getSlot (5).has_value());
    EXPECT_EQ (countAnnouncements(), 0);
}

TEST_F (PhraseReplacementTest, AReadBackThatCannotBeWrittenFailsTheVerificationPrunesNothingAndLeavesThePedalReady)
{
    // Large enough that the read-back reaches the disk while it is still arriving.
    const auto largePhrase = AudioFixtures::makeWavBytes (44100, 2, 16, 3 * 1024 * 1024 + 100);
    const juce::MemoryBlock phrase (largePhrase.data(), largePhrase.size());
    RecordingReport report;
    auto replacement = makeReplacement (3, true);

    const auto outcome = [&]
    {
        // The limit is 1572864 bytes, half of the phrase's 3145828. The snapshot of the old
        // phrase, 12288 bytes, is stored without trouble, and the new phrase comes from memory, so
        // the read-back is the first write to reach the limit.
        FileSizeLimit limit (1536 * 1024);
        return replacement.replaceWithPhrase (slot, phrase, report);
    }();

    EXPECT_EQ (outcome.failedStep, Step::verifying);
    EXPECT_TRUE (outcome.detail.startsWith ("the slot could not be read back")) << outcome.detail;
    // A disk error must not look like a stop by the user.
    EXPECT_FALSE (outcome.wasStopped());
    EXPECT_FALSE (outcome.verified);
    EXPECT_EQ (outcome.numPruned, 0);
    ASSERT_TRUE (outcome.snapshotIsNew);
    EXPECT_EQ (readFileBytes (outcome.snapshot.file), slotPhrase);
    // Four files against a keep count of 3: a phrase that could not be verified does not allow
    // pruning.
    EXPECT_EQ (listFiles(), juce::Array<juce::File> ({ outcome.snapshot.file, olderSnapshots[0], olderSnapshots[1], olderSnapshots[2] }));
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    // The send had succeeded, so the slot holds the new phrase although the run counts as failed.
    // The outcome tells that it is unverified, not that the slot is unchanged.
    EXPECT_EQ (pedal->getSlot (slot), largePhrase);

    // The rest of the phrase was read and dropped: the pedal answers the next replacement.
    RecordingReport secondReport;
    // Uses the same replacement object again, now without the limit. Bytes left over from the
    // broken read-back would get in the way of this run's first read.
    const auto again = replacement.replaceWithPhrase (slot, phrase, secondReport);
    EXPECT_TRUE (again.succeeded()) << again.detail;
    EXPECT_TRUE (again.verified);
}

//==============================================================================
TEST_F (PhraseReplacementTest, ARestoreSendsTheSnapshotsOwnBytesAndNeverPrunesIt)
{
    // What the pedal once gave need not be audio the converter reads: a 0-frame WAV, or no WAV at all.
    const std::vector<std::vector<std::uint8_t>> keptPhrases { AudioFixtures::makeWavBytes (44100, 2, 16, 44),
                                                               { 'n', 'o', ' ', 'W', 'A', 'V' },
                                                               AudioFixtures::makeWavBytes (48000, 1, 24, 6000) };

    for (const auto& kept : keptPhrases)
    {
        SCOPED_TRACE (kept.size());
        // The round before left its restored phrase in the slot. Setting it back gives each round
        // the same phrase to keep.
        pedal->setSlot (slot, slotPhrase);
        const auto oldest = store->list (slot).getLast();
        // Overwrites the oldest snapshot's file, so that the restore has to send bytes which a
        // conversion would refuse or change. The third phrase is mono, 24-bit and 48000 Hz, and
        // must also arrive as it is.
        writeFileBytes (oldest.file, kept);

        RecordingReport report;
        auto replacement = makeReplacement (1, true);
        const auto outcome = replacement.restoreSnapshot (oldest, report);

        ASSERT_TRUE (outcome.succeeded()) << (int) outcome.failedStep << " " << outcome.detail;
        EXPECT_TRUE (outcome.verified);
        EXPECT_EQ (pedal->getSlot (slot), kept);
        // The keep count is 1, yet two files remain: the newest snapshot and the one being
        // restored, which is spared although it is the oldest. From the second round on the slot's
        // phrase equals the newest snapshot, so the list does not grow.
        EXPECT_EQ (listFiles(), juce::Array<juce::File> ({ outcome.snapshot.file, oldest.file }));
        EXPECT_EQ (readFileBytes (outcome.snapshot.file), slotPhrase);
    }
}

TEST_F (PhraseReplacementTest, AStoppedRestoreKeepsTheSnapshotItWasSending)
{
    const auto oldest = store->list (slot).getLast();
    writeFileBytes (oldest.file, AudioFixtures::makeWavBytes (44100, 2, 16, 2 * 4096 + 10));
    RecordingReport report;
    report.stopAfterBlocks = 4; // the slot's three blocks for its snapshot, then one of the restore
    auto replacement = makeReplacement (1);

    const auto outcome = replacement.restoreSnapshot (oldest, report);

    EXPECT_EQ (outcome.failedStep, Step::sending);
    EXPECT_TRUE (outcome.wasStopped());
    // One block had reached the pedal, so the slot can no longer be taken as unchanged. That makes
    // both copies in the store matter: the old phrase and the one that was being restored.
    EXPECT_TRUE (outcome.transfer.slotTouched);
    EXPECT_TRUE (oldest.file.existsAsFile());
    // Three older snapshots plus the one just taken. Even with a keep count of 1 nothing is pruned
    // after a stop.
    EXPECT_EQ (store->list (slot).size(), 4);
}

TEST_F (PhraseReplacementTest, ASnapshotLargerThanTheSlotIsRefusedBeforeAnythingIsRead)
{
    auto format = pedal->getWavInfo();
    // The oldest snapshot has 1000 bytes, 956 after the header, which is 239 frames and so above
    // 100. A restore skips the conversion but not the check for room.
    format.maxSamples = 100;
    pedal->setWavInfo (format);
    RecordingReport report;
    auto replacement = makeReplacement (1);

    const auto outcome = replacement.restoreSnapshot (store->list (slot).getLast(), report);

    EXPECT_EQ (outcome.failedStep, Step::preparingPhrase);
    EXPECT_EQ (outcome.transfer.failedStep, TransferStep::capacity);
    // No new file in the list: the refusal came before the slot's phrase was kept.
    EXPECT_EQ (listFiles(), olderSnapshots);
    EXPECT_EQ (pedal->getSlot (slot), slotPhrase);
}

//==============================================================================
TEST_F (PhraseReplacementTest, SeveralSlotsKeptFirstAreEachReadOnce)
{
    pedal->setSlot (4, newPhrase);
    RecordingReport report;
    // High enough that pruning cannot remove a snapshot which the checks below read.
    auto replacement = makeReplacement (20);

    // Both old phrases are kept before either slot is overwritten. If the second slot could not be
    // read, the first would still be untouched.
    ASSERT_TRUE (replacement.keepSnapshot (slot, report).succeeded());
    ASSERT_TRUE (replacement.keepSnapshot (4, report).succeeded());

    juce::MemoryBlock phrase (slotPhrase.data(), slotPhrase.size());
    // The two slots swap phrases. Each replacement must find the snapshot taken above and report
    // it, not read the slot again.
    const auto first = replacement.replaceWithPhrase (4, phrase, report);
    const auto second = replacement.replaceWithPhrase (slot, juce::MemoryBlock (newPhrase.data(), newPhrase.size()), report);

    ASSERT_TRUE (first.succeeded());
    ASSERT_TRUE (second.succeeded());
    EXPECT_EQ (pedal->getSlot (4), slotPhrase);
    EXPECT_EQ (pedal->getSlot (slot), newPhrase);
    EXPECT_EQ (readFileBytes (first.snapshot.file), newPhrase);
    EXPECT_EQ (readFileBytes (second.snapshot.file), slotPhrase);

    const auto record = pedal->getRecord (false);
    const auto reads = std::count_if (record.commands.begin(), record.commands.end(), [] (const auto& command)
                                      {
                                          return command.opcode == (std::uint32_t) PedalCommandKind::readWavData;
                                      });
    // One read for each keepSnapshot() call. Verifying is off, so a read-back adds none, and a
    // replacement that read its slot again would raise the count.
    EXPECT_EQ (reads, 2);
}
} // namespace
