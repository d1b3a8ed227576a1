/*
 * Drives the library window through its commands, questions and drag and drop, and checks both
 * sides of the outcome: what the pedal then holds or was sent, and what the window says. A test
 * adds a pedal, connects a library to it, sets the answers the file choosers will give, invokes a
 * command, answers the question if one comes, and pumps the message loop until the job ends.
 * Questions are modal windows found by their titles, so one has to be gone before another with the
 * same title is awaited.
 */
#include "LibraryTestFixture.h"

namespace
{
using Command = LibraryComponent::Command;

class LibraryActionsTest : public LibraryTestFixture
{
protected:
    // Works on the library member, so createConnectedLibrary must have run. The last argument of
    // selectRow keeps the rows selected before it, which is why the old selection is cleared
    // first: { 0, 1, 2 } ends with exactly those three.
    void selectRows (std::initializer_list<int> rowsToSelect)
    {
        auto& list = library->getSlotList();
        list.deselectAllRows();

        for (const auto row : rowsToSelect)
            list.selectRow (row, false, false);
    }

    /** Waits for the question, checks that Enter gives the action and Esc cancels, and answers with the key. */
    juce::String answerQuestion (const juce::String& title, const juce::String& action, bool accept)
    {
        auto* question = waitForAlertWindow (title);

        if (question == nullptr)
        {
            // ADD_FAILURE records the failure and goes on: the ASSERT macros return without a
            // value, which does not compile in a function that returns a string.
            ADD_FAILURE() << "no question '" << title << "'";
            return {};
        }

        // Read now because the key below closes the window, after which question must not be used.
        const auto text = getAlertText (*question);
        auto foundAction = false;

        for (auto* child : question->getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child))
            {
                if (button->getButtonText() == action)
                {
                    foundAction = true;
                    EXPECT_TRUE (button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
                }
                else
                {
                    EXPECT_EQ (button->getButtonText(), "Cancel");
                    EXPECT_TRUE (button->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
                }
            }
        }

        EXPECT_TRUE (foundAction) << "no button '" << action << "' in '" << title << "'";
        pressKey (*question, juce::KeyPress (accept ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        // Waits until the window is no longer modal, so that a later question with the same title,
        // as in the import test, is not mistaken for this one.
        pumpUntil ([&]
                   {
                       return findAlertWindow (title) == nullptr;
                   },
                   5000);
        return text;
    }
};

//==============================================================================
TEST_F (LibraryActionsTest, ExportsOneSlotToAFileAndSeveralToAFolder)
{
    // Slot 1 stays empty between two filled ones, so the folder export has to skip it and still
    // name the other phrase's file after slot 2.
    auto& pedal = addPedal();
    const auto first = makePhrase (5000);
    const auto third = makePhrase (7000);
    pedal.setSlot (0, first);
    pedal.setSlot (2, third);

    auto& component = createConnectedLibrary();
    component.exportFileAnswer = testFolder.getChildFile ("take.wav");
    selectRows ({ 0 });
    ASSERT_TRUE (component.invokeCommand (Command::exportSlots));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_EQ (readFileBytes (testFolder.getChildFile ("take.wav")), first);
    // 5000 frames at 44100 Hz last 0.113 s; at 4 bytes a frame and with a 44-byte WAV header they
    // make 20044 bytes, which is 19.57 KB of 1024 bytes.
    EXPECT_EQ (component.describeRow (0), "Slot 0: 0:00.113, 19.57 KB") << "an exported slot is known from then on";

    const auto folder = testFolder.getChildFile ("several");
    ASSERT_TRUE (folder.createDirectory());
    component.folderAnswer = folder;
    selectRows ({ 0, 1, 2 });
    ASSERT_TRUE (component.invokeCommand (Command::exportSlots));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_EQ (readFileBytes (folder.getChildFile ("slot-00.wav")), first);
    EXPECT_EQ (readFileBytes (folder.getChildFile ("slot-02.wav")), third);
    EXPECT_FALSE (folder.getChildFile ("slot-01.wav").exists());
    EXPECT_EQ (component.getStatusText(), "2 phrase(s) written to " + folder.getFullPathName() + "; empty, nothing written: slot 1");

    // Into the same folder again, nothing is replaced and the pedal is not asked.
    const auto commandsBefore = pedal.getRecord (false).commands.size();
    ASSERT_TRUE (component.invokeCommand (Command::exportSlots));
    // Gives a job started by mistake time to show before the checks that none runs.
    pumpFor (100);
    EXPECT_FALSE (component.isJobRunning());
    EXPECT_TRUE (component.getStatusText().startsWith ("Export refused: " + folder.getChildFile ("slot-00.wav").getFullPathName()));
    EXPECT_EQ (pedal.getRecord (false).commands.size(), commandsBefore);
}

TEST_F (LibraryActionsTest, ImportAsksBeforeItReplacesAndUndoAndHistorySendTheOldPhraseBack)
{
    // Slot 1 goes from the original to the replacement by import, back to the original by undo,
    // and to the original again from the history. A replacement first adds a snapshot of what the
    // slot held, so the store counts 1 after the import and 2 after the undo.
    auto& pedal = addPedal();
    const auto original = makePhrase (3000);
    pedal.setSlot (1, original);

    auto& component = createConnectedLibrary();
    readAllSlots();
    selectRows ({ 1 });

    // A cancelled question sends nothing.
    const auto replacement = makePhrase (9000);
    component.importFileAnswer = writeFile ("new take.wav", replacement);
    ASSERT_TRUE (component.invokeCommand (Command::importFile));
    const auto question = answerQuestion ("Import into slot 1", "Replace", false);
    // The length is the one readAllSlots found: 3000 frames at 44100 Hz are 0.068 s.
    EXPECT_TRUE (question.contains ("new take.wav -> slot 1, replaces its phrase of 0:00.068")) << question;
    EXPECT_TRUE (question.contains ("kept as a snapshot first")) << question;
    pumpFor (100);
    EXPECT_TRUE (pedal.getRecord (false).sendPhases.empty());

    ASSERT_TRUE (component.invokeCommand (Command::importFile));
    answerQuestion ("Import into slot 1", "Replace", true);
    // The job starts only after the question has been answered. Waiting for it to run, or for its
    // result in case it ended between two looks, keeps waitForJobToEnd from being called too
    // early.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.isJobRunning() || pedal.getSlot (1) == replacement;
                            }));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_EQ (pedal.getSlot (1), replacement);
    EXPECT_EQ (component.getStatusText(), "Import done: slot 1 holds new take.wav");
    EXPECT_TRUE (component.describeRow (1).startsWith ("Slot 1: 0:00.204, 35.20 KB, replaced on ")) << component.describeRow (1);
    ASSERT_EQ (getSnapshotStore().list (1).size(), 1);

    // Undo names the date of the phrase it sends back, and keeps the one it replaces.
    ASSERT_TRUE (component.isCommandAvailable (Command::undoReplace));
    ASSERT_TRUE (component.invokeCommand (Command::undoReplace));
    const auto undoQuestion = answerQuestion ("Undo replace", "Restore", true);
    EXPECT_TRUE (undoQuestion.contains ("the phrase replaced on " + getSnapshotStore().list (1)[0].time.formatted ("%Y-%m-%d"))) << undoQuestion;
    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_EQ (pedal.getSlot (1), original);
    ASSERT_EQ (getSnapshotStore().list (1).size(), 2);

    // The history lists both, newest first; the second is the import's phrase.
    ASSERT_TRUE (component.invokeCommand (Command::history));
    auto* history = waitForAlertWindow ("History of slot 1");
    ASSERT_NE (history, nullptr);
    auto* choice = history->getComboBoxComponent ("snapshot");
    ASSERT_EQ (choice->getNumItems(), 2);
    EXPECT_TRUE (choice->getItemText (0).contains ("0:00.204")) << choice->getItemText (0);
    // Item 0 is the replacement, kept when the undo overwrote it (9000 frames, 0.204 s); item 1 is
    // the original, kept by the import.
    choice->setSelectedItemIndex (1);
    pressKey (*history, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.isJobRunning() || pedal.getSlot (1) != original;
                            }));
    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_EQ (pedal.getSlot (1), original) << "the older snapshot is the phrase the slot first held";
}

TEST_F (LibraryActionsTest, ImportShapesTheLoopWithTheRememberedOptionsAndSaysWhatItDid)
{
    addPedal();
    auto& component = createConnectedLibrary();
    readAllSlots();
    selectRows ({ 3 });

    // A quiet sine, normalised to -6 dBFS.
    juce::WavAudioFormat wav;
    const auto source = testFolder.getChildFile ("quiet.wav");
    {
        juce::AudioBuffer<float> buffer (2, 22050);

        // The peak of 0.1 is -20 dBFS, so reaching -6 dBFS takes 14 dB, the gain the status must
        // name below.
        for (int frame = 0; frame < buffer.getNumSamples(); ++frame)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, frame, 0.1f * std::sin ((float) frame * 0.05f));

        // The writer owns the stream and completes the WAV header when it is destroyed, so the
        // enclosing block must end before the import reads the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (source.createOutputStream().release(), 44100, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    component.importFileAnswer = source;
    ASSERT_TRUE (component.invokeCommand (Command::importFile));
    auto* question = waitForAlertWindow ("Import into slot 3");
    ASSERT_NE (question, nullptr);
    question->getComboBoxComponent ("levelMode")->setSelectedItemIndex (2);
    question->getTextEditor ("level")->setText ("-6");
    pressKey (*question, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText().startsWith ("Import done");
                            }));

    EXPECT_TRUE (component.getStatusText().contains ("Shaped: gain 14.0")) << component.getStatusText();

    // The next import offers the same shaping.
    selectRows ({ 4 });
    ASSERT_TRUE (component.invokeCommand (Command::importFile));
    question = waitForAlertWindow ("Import into slot 4");
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getComboBoxComponent ("levelMode")->getSelectedItemIndex(), 2);
    EXPECT_EQ (question->getTextEditorContents ("level"), "-6");

    // A value that is no number is refused with the field's name, and nothing is sent.
    question->getTextEditor ("level")->setText ("loud");
    pressKey (*question, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText().startsWith ("Import refused");
                            }));
    EXPECT_EQ (component.getStatusText(), "Import refused: Level (LUFS or dBFS): 'loud' is no number");
    EXPECT_FALSE (component.isJobRunning());
}

//==============================================================================
TEST_F (LibraryActionsTest, BacksUpEverySlotAndRestoresTheBackupWholeOrNotAtAll)
{
    // Two of the 8 slots are filled, so the backup writes 2 files and reports 6 slots skipped.
    // Each file is named after its slot, and the restore plan below pairs them by that number.
    auto& pedal = addPedal();
    const auto first = makePhrase (4000);
    const auto sixth = makePhrase (6000);
    pedal.setSlot (0, first);
    pedal.setSlot (5, sixth);

    auto& component = createConnectedLibrary();
    const auto backup = testFolder.getChildFile ("backup");
    ASSERT_TRUE (backup.createDirectory());
    component.folderAnswer = backup;
    ASSERT_TRUE (component.invokeCommand (Command::backUpAll));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_EQ (readFileBytes (backup.getChildFile ("slot-00.wav")), first);
    EXPECT_EQ (readFileBytes (backup.getChildFile ("slot-05.wav")), sixth);
    EXPECT_EQ (backup.getNumberOfChildFiles (juce::File::findFiles), 2);
    EXPECT_EQ (component.getStatusText(), "Backup done: 2 phrase(s) written to " + backup.getFullPathName() + ", 6 empty slot(s) skipped");
    EXPECT_EQ (component.describeRow (3), "Slot 3: empty");

    // Changed on the pedal directly, so the library goes on showing what the backup read.
    const auto changed = makePhrase (1000);
    pedal.setSlot (0, changed);
    pedal.clearSlot (5);

    // A file that cannot be read in the backup refuses it all.
    const auto broken = backup.getChildFile ("slot-07.wav");
    // Slot 7 comes last in the plan, so a restore that checked each file just before sending it
    // would have replaced slots 0 and 5 by the time it met this one.
    broken.replaceWithText ("not audio");
    ASSERT_TRUE (component.invokeCommand (Command::restoreBackup));
    const auto plan = answerQuestion ("Restore a backup", "Restore", true);
    // The plan names the lengths the library last read: slot 0 is listed with 4000 frames, 0.091
    // s, although it now holds 1000, and slot 5 with 0.136 s although it was cleared.
    EXPECT_TRUE (plan.contains ("\n\nslot-00.wav -> slot 0, replaces its phrase of 0:00.091\nslot-05.wav -> slot 5, replaces its phrase of 0:00.136\n"
                                "slot-07.wav -> slot 7, empty now\n\n"))
        << plan;
    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (component.getStatusText().startsWith ("Restore refused: slot-07.wav cannot go to slot 7")) << component.getStatusText();
    EXPECT_TRUE (component.getStatusText().endsWith ("nothing was sent"));
    EXPECT_EQ (pedal.getSlot (0), changed);
    EXPECT_TRUE (pedal.getRecord (false).sendPhases.empty());
    closeMessageBoxes();

    broken.deleteFile();
    ASSERT_TRUE (component.invokeCommand (Command::restoreBackup));
    answerQuestion ("Restore a backup", "Restore", true);
    // Slot 5 is the last one sent, so its phrase shows that a job too quick to be seen running has
    // done its work.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.isJobRunning() || pedal.getSlot (5) == sixth;
                            }));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_EQ (pedal.getSlot (0), first);
    EXPECT_EQ (pedal.getSlot (5), sixth);
    EXPECT_EQ (component.getStatusText(), "Restore done: 2 phrase(s) sent");
    // The snapshot has the 1000-frame phrase found on the pedal at the time of the restore, not
    // the 4000-frame one the plan named.
    ASSERT_EQ (getSnapshotStore().list (0).size(), 1);
    EXPECT_EQ (readFileBytes (getSnapshotStore().list (0)[0].file), changed);
}

TEST_F (LibraryActionsTest, DroppedFilesGoToConsecutiveSlotsAfterOneQuestionOrAreRefused)
{
    auto& pedal = addPedal();
    auto& component = createConnectedLibrary();
    readAllSlots();

    const auto one = writeFile ("one.wav", makePhrase (2000));
    const auto two = writeFile ("two.wav", makePhrase (3000));
    const auto three = writeFile ("three.wav", makePhrase (4000));
    const juce::StringArray files { one.getFullPathName(), two.getFullPathName(), three.getFullPathName() };

    // filesDropped takes points relative to the library component, while getRowPosition gives them
    // relative to the list. The result holds only for the current scroll position, so it is asked
    // for after each scroll.
    auto rowCentre = [&] (int row)
    {
        auto& list = component.getSlotList();
        const auto rowBounds = list.getRowPosition (row, true);
        return component.getLocalPoint (&list, rowBounds.getCentre());
    };

    // Three files from slot 6 of 8 would pass the last slot: refused, with no question.
    component.getSlotList().scrollToEnsureRowIsOnscreen (7);
    pumpFor (50);
    const auto onSix = rowCentre (6);
    component.filesDropped (files, onSix.x, onSix.y);
    // Three files from slot 6 would need slots 6, 7 and 8; with 8 slots numbered from 0, only 8 -
    // 6 = 2 fit.
    EXPECT_EQ (component.getStatusText(), "Drop refused: 3 files from slot 6 would pass the last slot, 7: there is room for 2");
    EXPECT_EQ (findAlertWindow ("Import 3 files"), nullptr);

    // A drop beside the rows names what to do instead.
    component.filesDropped (files, 2, 2);
    EXPECT_EQ (component.getStatusText(), "Drop refused: drop the files onto the slot they should go to");

    component.getSlotList().scrollToEnsureRowIsOnscreen (0);
    pumpFor (50);
    const auto onFour = rowCentre (4);
    component.filesDropped (files, onFour.x, onFour.y);
    const auto plan = answerQuestion ("Import 3 files", "Import", true);
    EXPECT_EQ (plan, "one.wav -> slot 4, empty now\ntwo.wav -> slot 5, empty now\nthree.wav -> slot 6, empty now");
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.isJobRunning() || pedal.getSlot (6).has_value();
                            }));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_EQ (pedal.getSlot (4), readFileBytes (one));
    EXPECT_EQ (pedal.getSlot (5), readFileBytes (two));
    EXPECT_EQ (pedal.getSlot (6), readFileBytes (three));
    EXPECT_EQ (component.describeRow (5), "Slot 5: 0:00.068, 11.76 KB");
}

TEST_F (LibraryActionsTest, ARowDraggedOutIsAFileNamedAfterItsSlot)
{
    auto& pedal = addPedal();
    const auto phrase = makePhrase (5000);
    pedal.setSlot (3, phrase);
    auto& component = createConnectedLibrary();

    // A slot not read yet has nothing to hand over.
    component.dragRowOut (3);
    EXPECT_TRUE (component.draggedFiles.isEmpty());
    EXPECT_EQ (component.getStatusText(), "Slot 3 has not been read: read it first (F5) to drag it out");

    readAllSlots();
    selectRows ({ 3 });
    component.dragRowOut (3);

    ASSERT_EQ (component.draggedFiles.size(), 1);
    const juce::File dragged (component.draggedFiles[0]);
    EXPECT_EQ (dragged.getFileName(), "slot-03.wav");
    EXPECT_EQ (readFileBytes (dragged), phrase);

    // This destroys the window, so the component reference must not be used from here on; dragged
    // was copied from its list before.
    library.reset();
    EXPECT_FALSE (dragged.exists()) << "the files made for drags go with the window";
}

//==============================================================================
TEST_F (LibraryActionsTest, AStoppedReadingLeavesThePedalReadyAndSaysWhatWasRead)
{
    auto& pedal = addPedal();

    for (juce::uint32 slot = 0; slot < 8; ++slot)
        pedal.setSlot (slot, makePhrase (20000));

    auto& component = createConnectedLibrary();
    // A delay of 20 ms for each block makes the reading last long enough for Esc to arrive while
    // it runs.
    PedalDataPhaseFault slow;
    slow.delayPerBlockMs = 20;
    pedal.setDataPhaseFault (PedalDataDirection::toHost, slow);

    ASSERT_TRUE (component.invokeCommand (Command::readAll));
    // Once slot 1 is read, the job is past its first slot with slot 7 still to come, so the stop
    // leaves both slots that were read and slots that were not.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getSummary (1).state == SlotSummary::State::phrase;
                            }));
    pressKey (component, juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_TRUE (component.getStatusText().startsWith ("Stopped: ")) << component.getStatusText();
    EXPECT_TRUE (component.getStatusText().contains ("and those after it are not read"));
    EXPECT_EQ (component.getSummary (7).state, SlotSummary::State::notRead);

    // The pedal answers the next job at once.
    pedal.clearFaults();
    // If the rest of the stopped phrase were still waiting to be read, this job would meet it in
    // place of the pedal's replies; a full reading shows that it was cleared away.
    readAllSlots();
    EXPECT_TRUE (component.getStatusText().startsWith ("All 8 slots read")) << component.getStatusText();
}

TEST_F (LibraryActionsTest, APedalUnpluggedDuringAJobIsShownAsGone)
{
    auto& pedal = addPedal();
    pedal.setSlot (0, makePhrase (30000));
    auto& component = createConnectedLibrary();

    // The pedal drops off the bus after 3 blocks, part of the way through slot 0, so the job meets
    // the loss during a transfer and not between two commands.
    PedalDataPhaseFault vanish;
    vanish.vanishAfterBlocks = 3;
    pedal.setDataPhaseFault (PedalDataDirection::toHost, vanish);

    ASSERT_TRUE (component.invokeCommand (Command::readAll));
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_TRUE (component.getStatusText().startsWith ("Reading stopped at Slot 0")) << component.getStatusText();
    // The connection text may change only after the job has ended, so it is pumped for; the rows
    // and the command are checked once the loss is known.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));
    EXPECT_EQ (component.getNumSlotRows(), 0);
    EXPECT_FALSE (component.isCommandAvailable (Command::readAll));

    pedal.plug();
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.getNumSlotRows() == 8;
                            }));
}
} // namespace
