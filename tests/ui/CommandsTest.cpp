#include "AudioFixtures.h"
#include "UiTestFixture.h"

#include "ui/DragWriteConfirm.h"
#include "ui/WriteConfirm.h"

namespace
{
class CommandsTest : public UiTestFixture
{
protected:
    TestMainComponent& connectToPedal()
    {
        pedal = &addPedal();
        pedal->setSlot (0, oldPhrase);
        auto& component = createConnectedWindow();
        pedal->clearRecord();
        return component;
    }

    juce::File writeFileInPedalFormat (const juce::String& name)
    {
        const auto file = getTestFolder().getChildFile (name);
        writeFileBytes (file, AudioFixtures::makeWavBytes (44100, 2, 16, 10000));
        return file;
    }

    /** Waits for the confirmation window with this title and answers it with Replace or Cancel. */
    template <typename DialogType>
    void answerConfirmation (const juce::String& title, bool replace)
    {
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    return findDialogWindow (title) != nullptr;
                                }))
            << "no window titled " << title;

        auto* dialog = dynamic_cast<DialogType*> (findDialogWindow (title)->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        (replace ? dialog->getReplaceButton() : dialog->getCancelButton()).triggerClick();

        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    return findDialogWindow (title) == nullptr;
                                }));
        pumpFor (100);
    }

    /** Either the file went to slot 0 and the job said so, or the pedal heard nothing and kept its phrase. */
    void expectImportedOrUntouched (TestMainComponent& component, const juce::File& source, bool imported)
    {
        if (imported)
        {
            ASSERT_TRUE (waitForJobToEnd());
            EXPECT_TRUE (pumpUntil ([&]
                                    {
                                        return component.getStatusText() == "Import successful";
                                    }));
            EXPECT_EQ (pedal->getSlot (0), readFileBytes (source));
        }
        else
        {
            EXPECT_FALSE (component.isJobRunning());
            EXPECT_TRUE (pedal->getRecord (false).commands.empty());
            EXPECT_EQ (pedal->getSlot (0), oldPhrase);
        }
    }

    VirtualPedal* pedal = nullptr;
    const std::vector<std::uint8_t> oldPhrase = makePhraseBytes (300, 7);
};

//==============================================================================
struct ConfirmationCase
{
    const char* name;
    bool replace;
    bool chooseFile;

    friend void PrintTo (const ConfirmationCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ImportCommandTest : public CommandsTest,
                          public ::testing::WithParamInterface<ConfirmationCase>
{
};

TEST_P (ImportCommandTest, AsksFirstThenOpensTheFileDialog)
{
    auto& component = connectToPedal();
    const auto source = writeFileInPedalFormat ("take.wav");
    component.importDialogAnswer = GetParam().chooseFile ? source : juce::File();

    component.getImportButton().triggerClick();
    answerConfirmation<WriteConfirm> ("Export to device", GetParam().replace);

    EXPECT_EQ (component.getNumImportDialogs(), GetParam().replace ? 1 : 0);
    const auto imports = GetParam().replace && GetParam().chooseFile;

    expectImportedOrUntouched (component, source, imports);
}

INSTANTIATE_TEST_SUITE_P (Answers,
                          ImportCommandTest,
                          ::testing::Values (ConfirmationCase { "ReplaceAndChoose", true, true },
                                             ConfirmationCase { "ReplaceThenCancelTheDialog", true, false },
                                             ConfirmationCase { "Cancel", false, true }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });

TEST_F (CommandsTest, ClosingTheWindowWithTheQuestionOpenStartsNothing)
{
    auto& component = connectToPedal();
    component.importDialogAnswer = writeFileInPedalFormat ("take.wav");
    component.getImportButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return findDialogWindow ("Export to device") != nullptr;
                            }));

    window.reset();
    pumpFor (200);

    EXPECT_EQ (findDialogWindow ("Export to device"), nullptr);
    EXPECT_TRUE (pedal->getRecord (false).commands.empty());
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
}

//==============================================================================
class DropCommandTest : public CommandsTest,
                        public ::testing::WithParamInterface<bool>
{
};

TEST_P (DropCommandTest, AsksBeforeImportingTheDroppedFile)
{
    const auto replace = GetParam();
    auto& component = connectToPedal();
    const auto source = writeFileInPedalFormat ("take1.WAV");

    ASSERT_TRUE (component.isInterestedInFileDrag ({ source.getFullPathName() }));
    component.filesDropped ({ source.getFullPathName() }, 10, 10);
    answerConfirmation<DragWriteConfirm> ("Write to device", replace);

    EXPECT_EQ (component.getNumImportDialogs(), 0);

    expectImportedOrUntouched (component, source, replace);
}

INSTANTIATE_TEST_SUITE_P (Answers, DropCommandTest, ::testing::Values (true, false), [] (const auto& info)
                          {
                              return info.param ? "Replace" : "Cancel";
                          });

TEST_F (CommandsTest, AcceptsOnlyOneWavFileAndOnlyWhileTheButtonsWork)
{
    auto& component = connectToPedal();

    EXPECT_TRUE (component.isInterestedInFileDrag ({ "/music/take1.WAV" }));
    EXPECT_TRUE (component.isInterestedInFileDrag ({ "/music/take1.wav" }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ "/music/take1.wav", "/music/take2.wav" }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ "/music/take1.mp3" }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ "/music/take1.wav.txt" }));
    EXPECT_FALSE (component.isInterestedInFileDrag (juce::StringArray()));

    pedal->unplug();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.areCommandButtonsDisabled();
                            }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ "/music/take1.WAV" }));
}

//==============================================================================
TEST_F (CommandsTest, OnlyOneJobRunsAtATime)
{
    auto& component = connectToPedal();
    const auto phrase = makePhraseBytes (4 * 4096);
    pedal->setSlot (0, phrase);

    PedalDataPhaseFault slowBlocks;
    slowBlocks.delayPerBlockMs = 100;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, slowBlocks);

    // Two clicks that both arrive before any poll could disable the button.
    const auto destination = getTestFolder().getChildFile ("take.wav");
    component.exportDialogAnswer = destination;
    component.getExportButton().triggerClick();
    component.getExportButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getNumExportDialogs() >= 1;
                            }));
    pumpFor (50);
    EXPECT_EQ (component.getNumExportDialogs(), 1);

    // Nor does a start that the commands make directly, nor a drop, while the job runs.
    ASSERT_TRUE (component.isJobRunning());
    EXPECT_FALSE (component.startExport (0, getTestFolder().getChildFile ("second.wav")));
    EXPECT_FALSE (component.startImport (0, writeFileInPedalFormat ("take1.wav")));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.areCommandButtonsDisabled();
                            }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ getTestFolder().getChildFile ("take1.wav").getFullPathName() }));

    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export successful" && component.areCommandButtonsEnabled();
                            }));

    const auto record = pedal->getRecord (false);
    EXPECT_EQ (record.opens, 1);
    EXPECT_EQ (record.commands.size(), 3u);
    EXPECT_EQ (record.readPhases.size(), 1u);
    EXPECT_TRUE (record.sendPhases.empty());
    EXPECT_EQ (readFileBytes (destination), phrase);
    EXPECT_FALSE (getTestFolder().getChildFile ("second.wav").exists());
}
} // namespace
