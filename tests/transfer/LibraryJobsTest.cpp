/*
 * Runs the jobs that work on whole sets of pedal slots against a virtual pedal and a snapshot
 * store on disk. planDrop and planRestore need no pedal: they turn files into slot and source
 * pairs, or refuse the whole set with a message. replacePhrases takes such pairs, checks the
 * sources, keeps the old phrases as snapshots and then sends, and its result names the part and
 * the index where it ended. The tests judge a run by the bytes in the slots, the pedal's record of
 * data phases and the files in the store.
 */
#include "transfer/LibraryJobs.h"
#include "TransferTestBus.h"
#include "ui/AudioFixtures.h"

namespace
{
using Step = TransferOutcome::Step;
using Part = LibraryJobs::ReplacementResult::Part;

// Adds a fixed audio format, source files on disk and a one-call replacement to TransferTest. The
// tests call addPedal() before anything else, because both the `pedal` pointer and getPedal() are
// used from then on.
class LibraryJobsTest : public TransferTest
{
protected:
    // Has the same rate, width and channel count as the WAV bytes built in these tests. That is
    // why a test can write a source file and expect the slot to hold exactly those bytes after the
    // conversion step.
    WavInfo getFormat() const
    {
        WavInfo format;
        format.recordCount = 8;
        format.sampleRate = 44100;
        format.bitsPerSample = 16;
        format.numChannels = 2;
        format.maxSamples = 44100 * 2 * 60;
        format.blockSize = 4096;
        return format;
    }

    // Puts the file directly into the test's folder. The snapshot stores use the subfolder
    // "snapshots", so sources and kept phrases do not mix.
    juce::File writeFile (const juce::String& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto file = folder.getChildFile (name);
        writeFileBytes (file, bytes);
        return file;
    }

    // Runs one replacement job with a report of its own, so block counts from an earlier call in
    // the same test cannot carry over. Pass slotsSent to learn the order in which the job told of
    // its slots; null skips the collecting, but the check of the summary's state still runs.
    LibraryJobs::ReplacementResult replace (std::initializer_list<LibraryJobs::PlannedReplacement> replacementList,
                                            const SnapshotStore& store,
                                            std::vector<juce::uint32>* slotsSent = nullptr)
    {
        RecordingReport report;
        const juce::Array<LibraryJobs::PlannedReplacement> replacements (replacementList);
        return LibraryJobs::replacePhrases (getPedal(), getFormat(), replacements, {}, store, report, [slotsSent] (juce::uint32 slot, const SlotSummary& summary, const juce::MemoryBlock&)
                                            {
                                                // The callback hears of slots that have just been
                                                // given a phrase, so an empty or unread state here
                                                // would mean that the summary was not made from the
                                                // sent bytes.
                                                EXPECT_EQ (summary.state, SlotSummary::State::phrase);

                                                if (slotsSent != nullptr)
                                                    slotsSent->push_back (slot);
                                            });
    }
};

//==============================================================================
TEST_F (LibraryJobsTest, ReadingAllSlotsSumsUpEachPhraseAndNamesTheEmptyOnes)
{
    addPedal();
    // The size is a 44-byte header plus frames of 4 bytes (two channels of 16 bits). 66150 frames
    // at 44100 Hz last 1.5 s, and the 11025 frames below last 0.25 s, which gives the texts
    // "0:01.500" and "0:00.250" checked further down.
    const auto oneAndAHalfSeconds = AudioFixtures::makeWavBytes (44100, 2, 16, 44 + 66150 * 4);
    const auto quarterSecond = AudioFixtures::makeWavBytes (44100, 2, 16, 44 + 11025 * 4);
    pedal->setSlot (0, oneAndAHalfSeconds);
    pedal->setSlot (3, quarterSecond);

    RecordingReport report;
    std::map<juce::uint32, SlotSummary> summaries;
    std::map<juce::uint32, size_t> phraseSizes;

    // Keyed by slot number, the maps show which slots were told of: 0 and 3 hold phrases, 1 and 2
    // were never filled. The callback must run for the empty slots too, otherwise summaries would
    // have two entries and not four.
    const auto result = LibraryJobs::readAllSlots (getPedal(), 4, report, [&] (juce::uint32 slot, const SlotSummary& summary, const juce::MemoryBlock& phrase)
                                                   {
                                                       summaries[slot] = summary;
                                                       phraseSizes[slot] = phrase.getSize();
                                                   });

    ASSERT_TRUE (result.outcome.succeeded());
    EXPECT_EQ (result.numPhrases, 2);
    EXPECT_EQ (result.numEmpty, 2);
    // Has to come before the lookups below: operator[] on a map adds a missing key, so a slot that
    // was never told of would look like a default summary.
    ASSERT_EQ (summaries.size(), 4u);

    EXPECT_EQ (summaries[0].describeState(), "0:01.500");
    EXPECT_EQ (summaries[0].numBytes, (juce::int64) oneAndAHalfSeconds.size());
    EXPECT_EQ (phraseSizes[0], oneAndAHalfSeconds.size());
    EXPECT_EQ (summaries[0].peaks.size(), (size_t) SlotSummary::maxPeakColumns);
    EXPECT_EQ (summaries[3].describeState(), "0:00.250");

    for (const auto slot : { 1u, 2u })
    {
        EXPECT_EQ (summaries[slot].describeState(), "empty");
        EXPECT_EQ (phraseSizes[slot], 0u);
    }
}

TEST_F (LibraryJobsTest, ReadingAllSlotsEndsAtTheFirstFailureAndSaysWhere)
{
    addPedal();
    // 20000 bytes at 4096 a block make four full blocks (16384 bytes) and a fifth of 3616. The
    // stop after seven blocks therefore falls inside slot 1.
    pedal->setSlot (0, AudioFixtures::makeWavBytes (44100, 2, 16, 20000));
    pedal->setSlot (1, AudioFixtures::makeWavBytes (44100, 2, 16, 20000));

    RecordingReport report;
    report.stopAfterBlocks = 7; // the five blocks of slot 0, then two of slot 1
    int numHeard = 0;

    // The phrase of slot 0 is complete when the stop comes, so it is told of and counted. The
    // half-read slot 1 is named as failedSlot and never reaches the callback, and slots 2 and 3
    // are not tried.
    const auto result = LibraryJobs::readAllSlots (getPedal(), 4, report, [&] (juce::uint32, const SlotSummary&, const juce::MemoryBlock&)
                                                   {
                                                       ++numHeard;
                                                   });

    EXPECT_EQ (result.outcome.failedStep, Step::stopped);
    EXPECT_EQ (result.failedSlot, 1u);
    EXPECT_EQ (result.numPhrases, 1);
    EXPECT_EQ (numHeard, 1);
}

TEST (SlotSummary, TellsTheStateAndLengthAsARowShowsThem)
{
    struct Case
    {
        juce::int64 lengthMs;
        const char* text;
    };

    // Minutes are not padded, seconds have two digits and milliseconds three. For 61005 ms that is
    // 1 minute, 1 second and 5 ms, so "1:01.005"; 59999 ms must not be rounded up to a minute.
    for (const auto& testCase : { Case { 0, "0:00.000" }, Case { 1500, "0:01.500" }, Case { 59999, "0:59.999" }, Case { 61005, "1:01.005" }, Case { 600000, "10:00.000" } })
        EXPECT_EQ (SlotSummary::formatLength (testCase.lengthMs), testCase.text);

    // A default summary means that nobody has looked at the slot yet, which a row must be able to
    // tell from a slot that was read and found empty.
    EXPECT_EQ (SlotSummary().describeState(), "not read");
    EXPECT_EQ (SlotSummary::makeEmpty().describeState(), "empty");

    const char notAWav[] = "no RIFF here";
    // Bytes that do not parse as a WAV still count as a phrase, since the slot does hold
    // something. What is lost is the waveform and the length, and the text says so instead of
    // showing 0:00.000.
    const auto unreadable = SlotSummary::fromPhrase (notAWav, sizeof (notAWav));
    EXPECT_EQ (unreadable.state, SlotSummary::State::phrase);
    EXPECT_TRUE (unreadable.peaks.empty());
    EXPECT_EQ (unreadable.describeState(), "unknown length");
}

//==============================================================================
TEST (LibraryJobsPlans, ADropFillsConsecutiveSlotsOrIsRefusedWhole)
{
    const juce::StringArray three { "/a/one.wav", "/a/two.flac", "/a/three.mp3" };

    // Eight slots are numbered 0 to 7, so three files from slot 5 fill 5, 6 and 7 exactly. The
    // order of the files decides the order of the slots.
    auto plan = LibraryJobs::planDrop (three, 5, 8);
    ASSERT_FALSE (plan.isRefused()) << plan.refusal;
    ASSERT_EQ (plan.replacements.size(), 3);

    for (int index = 0; index < 3; ++index)
    {
        EXPECT_EQ (plan.replacements[index].slot, (juce::uint32) (5 + index));
        EXPECT_EQ (plan.replacements[index].source, juce::File (three[index]));
    }

    // From slot 6 the third file would need slot 8. The plan stays empty instead of taking the two
    // files that fit, so a drop is never carried out in part.
    plan = LibraryJobs::planDrop (three, 6, 8);
    EXPECT_TRUE (plan.replacements.isEmpty());
    EXPECT_EQ (plan.refusal, "3 files from slot 6 would pass the last slot, 7: there is room for 2");

    // Slot 8 is one past the end. It gets a message about the slot itself, not one about room for
    // 0 files.
    plan = LibraryJobs::planDrop ({ "/a/one.wav" }, 8, 8);
    EXPECT_EQ (plan.refusal, "Slot 8 does not exist: the pedal has slots 0 to 7");
}

TEST (LibraryJobsPlans, ARestoreTakesTheBackupsSlotFilesAndRefusesASlotThePedalLacks)
{
    // createTempFile only picks an unused name, so the folder has to be created here.
    const auto folder = juce::File::createTempFile ("restore-plan");
    ASSERT_TRUE (folder.createDirectory());

    // Two names fit the backup pattern. "slot-3.wav" lacks the second digit and "take.wav" is no
    // slot file; both are passed over without a refusal. The content "x" is no audio, which shows
    // that planning goes by the names.
    for (const auto* name : { "slot-00.wav", "slot-03.wav", "slot-3.wav", "take.wav" })
        folder.getChildFile (name).replaceWithText ("x");

    auto plan = LibraryJobs::planRestore (folder, 8);
    ASSERT_FALSE (plan.isRefused()) << plan.refusal;
    ASSERT_EQ (plan.replacements.size(), 2);
    EXPECT_EQ (plan.replacements[0].slot, 0u);
    EXPECT_EQ (plan.replacements[1].slot, 3u);
    EXPECT_EQ (plan.replacements[1].source.getFileName(), "slot-03.wav");

    // With three slots, 0 to 2, the file for slot 3 has no place. It refuses the whole restore,
    // including slot-00.wav, which would have fitted.
    plan = LibraryJobs::planRestore (folder, 3);
    EXPECT_TRUE (plan.replacements.isEmpty());
    EXPECT_EQ (plan.refusal, "slot-03.wav: slot 3 does not exist: the pedal has slots 0 to 2");

    // Emptied and made again, so that the folder exists but has no slot files: this refusal is
    // about the contents, not about a missing folder.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (LibraryJobs::planRestore (folder, 8).refusal.contains ("holds no slot-NN.wav files"));
    folder.deleteRecursively();
}

//==============================================================================
TEST_F (LibraryJobsTest, AReplacementKeepsEveryOldPhraseBeforeItSendsTheNewOnes)
{
    addPedal();
    // The old phrase and the two new ones differ in size, so each comparison below can match just
    // one of them.
    const auto oldPhrase = AudioFixtures::makeWavBytes (44100, 2, 16, 12044);
    pedal->setSlot (1, oldPhrase);

    const SnapshotStore store (folder.getChildFile ("snapshots"), "VP5");
    const auto first = AudioFixtures::makeWavBytes (44100, 2, 16, 9044);
    const auto second = AudioFixtures::makeWavBytes (44100, 2, 16, 5044);
    std::vector<juce::uint32> slotsSent;

    const auto result = replace ({ { 1, writeFile ("first.wav", first) }, { 2, writeFile ("second.wav", second) } }, store, &slotsSent);

    ASSERT_TRUE (result.succeeded()) << (int) result.failedPart << " " << result.outcome.detail;
    EXPECT_EQ (result.numSent, 2);
    // The callback's order must be the order of the replacements, slot 1 and then slot 2.
    EXPECT_EQ (slotsSent, std::vector<juce::uint32> ({ 1, 2 }));
    EXPECT_EQ (pedal->getSlot (1), first);
    EXPECT_EQ (pedal->getSlot (2), second);

    // Slot 1's phrase is kept; the empty slot 2 keeps none.
    const auto kept = store.list (1);
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (readFileBytes (kept[0].file), oldPhrase);
    EXPECT_TRUE (store.list (2).isEmpty());

    // Slot 1 was read for its snapshot, and both slots were read back after their sends.
    const auto record = pedal->getRecord (false);
    EXPECT_EQ (record.sendPhases.size(), 2u);
    EXPECT_EQ (record.readPhases.size(), 3u);
}

TEST_F (LibraryJobsTest, AReplacementWithItsSourceAlreadyConvertedSendsThoseBytesAsTheyAre)
{
    // The import's preview made the converted file: the job sends it, not a conversion of the source.
    addPedal();
    const SnapshotStore store (folder.getChildFile ("snapshots"), "VP5");
    const auto source = AudioFixtures::makeWavBytes (44100, 2, 16, 9044);
    // The preview is shorter than the source, 7044 bytes against 9044, so the slot's contents tell
    // which of the two files was sent.
    const auto heard = AudioFixtures::makeWavBytes (44100, 2, 16, 7044);

    LibraryJobs::PlannedReplacement replacement (3, writeFile ("take.wav", source));
    replacement.converted = writeFile ("preview.wav", heard);
    // The gain describes how the preview was made. It must come back in result.shaping, but must
    // not be applied again: the slot has to hold the preview's bytes unchanged.
    replacement.convertedShaping.gainDecibels = 2.5;

    const auto result = replace ({ replacement }, store);

    ASSERT_TRUE (result.succeeded()) << (int) result.failedPart << " " << result.outcome.detail;
    EXPECT_EQ (pedal->getSlot (3), heard);
    ASSERT_EQ (result.shaping.size(), 1);
    EXPECT_EQ (result.shaping[0].gainDecibels, 2.5);

    // A converted file that has gone meanwhile refuses the replacement before anything is sent.
    replacement.converted.deleteFile();
    const auto refused = replace ({ replacement }, store);
    EXPECT_EQ (refused.failedPart, LibraryJobs::ReplacementResult::Part::check);
    // The slot still has the preview from the first run. Had the job fallen back to converting the
    // source, the 9044-byte phrase would be here.
    EXPECT_EQ (pedal->getSlot (3), heard);
}

TEST_F (LibraryJobsTest, ASnapshotGoesBackIntoItsSlotAndWhatTheSlotHeldIsKept)
{
    addPedal();
    const auto current = AudioFixtures::makeWavBytes (44100, 2, 16, 8044);
    const auto older = AudioFixtures::makeWavBytes (44100, 2, 16, 6044);
    pedal->setSlot (4, current);

    const SnapshotStore store (folder.getChildFile ("snapshots"), "VP5");
    SnapshotStore::Snapshot kept;
    // Plants an older snapshot for slot 4 by hand. juce::Time counts months from 0.
    ASSERT_TRUE (store.store (4, older.data(), older.size(), juce::Time (2026, 0, 2, 10, 0), kept).wasOk());

    RecordingReport report;
    // 99 is no slot used here, so it stays visible if the callback never runs.
    juce::uint32 slotHeard = 99;
    const auto result = LibraryJobs::restoreSnapshot (getPedal(), kept, store, report, [&] (juce::uint32 slot, const SlotSummary& summary, const juce::MemoryBlock&)
                                                      {
                                                          slotHeard = slot;
                                                          // The summary must describe the restored phrase of
                                                          // 6044 bytes, not the 8044 bytes that the slot held
                                                          // before.
                                                          EXPECT_EQ (summary.numBytes, (juce::int64) older.size());
                                                      });

    ASSERT_TRUE (result.succeeded()) << (int) result.failedPart << " " << result.detail;
    EXPECT_EQ (slotHeard, 4u);
    EXPECT_EQ (pedal->getSlot (4), older);

    // The restored snapshot stays in the store, and the phrase it pushed out joins it at the front
    // of the list.
    const auto snapshots = store.list (4);
    ASSERT_EQ (snapshots.size(), 2);
    EXPECT_EQ (readFileBytes (snapshots[0].file), current);
}

TEST_F (LibraryJobsTest, AReplacementWithAFileThatCannotBeConvertedSendsNothingAndKeepsNothing)
{
    addPedal();
    const auto oldPhrase = AudioFixtures::makeWavBytes (44100, 2, 16, 12044);
    pedal->setSlot (0, oldPhrase);
    const SnapshotStore store (folder.getChildFile ("snapshots"), "VP5");
    const auto good = writeFile ("good.wav", AudioFixtures::makeWavBytes (44100, 2, 16, 9044));
    // Starts like a RIFF file but ends after seven bytes. It can be opened and fails in
    // conversion, while the missing file below already fails as input.
    const auto broken = writeFile ("broken.wav", { 'R', 'I', 'F', 'F', 1, 2, 3 });

    struct Case
    {
        juce::File second;
        Step step;
    };

    for (const auto& testCase : { Case { broken, Step::conversion }, Case { folder.getChildFile ("missing.wav"), Step::input } })
    {
        // The good file comes first on purpose. If files were checked and sent one at a time, slot
        // 0 would be overwritten before the second file failed; failedIndex 1 with numSent 0 shows
        // that the check covers the set first.
        const auto result = replace ({ { 0, good }, { 1, testCase.second } }, store);

        EXPECT_EQ (result.failedPart, Part::check);
        EXPECT_EQ (result.failedIndex, 1);
        EXPECT_EQ (result.outcome.failedStep, testCase.step);
        EXPECT_EQ (result.numSent, 0);
    }

    // Checked after both cases: no send phase took place, and no snapshot was stored for a
    // replacement that could not start.
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
    EXPECT_TRUE (store.listAll().isEmpty());
}

TEST_F (LibraryJobsTest, AReplacementWhoseOldPhraseCannotBeReadSendsNothing)
{
    addPedal();
    pedal->setSlot (0, AudioFixtures::makeWavBytes (44100, 2, 16, 12044));
    PedalDataPhaseFault stall;
    // The 12044-byte phrase takes three blocks to read, so the stall comes in the middle of the
    // snapshot's read. Without a complete copy of the old phrase the job must not overwrite it.
    stall.stallAfterBlocks = 1;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, stall);
    const SnapshotStore store (folder.getChildFile ("snapshots"), "VP5");

    const auto result = replace ({ { 0, writeFile ("new.wav", AudioFixtures::makeWavBytes (44100, 2, 16, 9044)) } }, store);

    EXPECT_EQ (result.failedPart, Part::snapshot);
    EXPECT_EQ (result.outcome.failedStep, Step::dataPhase);
    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
}
} // namespace
