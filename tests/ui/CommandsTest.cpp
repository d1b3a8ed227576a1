/*
 * Drives the import, export and drop commands of the main window against a virtual pedal, and
 * checks both what the window shows and what reached the pedal. Each test starts with
 * connectToPedal, which leaves a known phrase in slot 0 and an empty record, so the record then
 * holds just the traffic of the command under test. Answers for the file dialogs are set on the
 * component before the click that opens them, while confirmation windows are found by title and
 * clicked. Clicks, dialogs and jobs finish asynchronously, so the tests pump the message loop
 * until a condition holds.
 */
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
        // The phrase goes in before the window exists, and the record is cleared after the window
        // has connected. This order drops the queries made while connecting; without it, the
        // checks for an empty or exact command list would count them.
        pedal = &addPedal();
        pedal->setSlot (0, oldPhrase);
        auto& component = createConnectedWindow();
        pedal->clearRecord();
        return component;
    }

    juce::File writeFileInPedalFormat (const juce::String& name)
    {
        const auto file = getTestFolder().getChildFile (name);
        // expectImportedOrUntouched compares the slot with this file byte for byte, so the file
        // must be in a format that the import passes on unchanged: 44100 Hz, stereo, 16 bits,
        // 10000 bytes with the header.
        writeFileBytes (file, AudioFixtures::makeWavBytes (44100, 2, 16, 10000));
        return file;
    }

    /** Waits for the confirmation window with this title and answers it with Replace or Cancel. */
    template <typename DialogType>
    void answerConfirmation (const juce::String& title, bool replace)
    {
        // A failed ASSERT in a helper leaves just the helper, not the test that called it, so the
        // caller's later checks still run and may report failures of their own.
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    return findDialogWindow (title) != nullptr;
                                }))
            << "no window titled " << title;

        // The cast also checks that the right kind of question was asked: the Import button and a
        // drop use different content classes, and a matching title alone would not tell them
        // apart.
        auto* dialog = dynamic_cast<DialogType*> (findDialogWindow (title)->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        (replace ? dialog->getReplaceButton() : dialog->getCancelButton()).triggerClick();

        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    return findDialogWindow (title) == nullptr;
                                }));
        // The callers count file dialogs or look for a running job straight after this returns.
        // The extra 100 ms lets whatever the answer sets off happen first, so that a check for
        // "nothing happened" means something.
        pumpFor (100);
    }

    /** Either the file went to slot 0 and the job said so, or the pedal heard nothing and kept its phrase. */
    void expectImportedOrUntouched (TestMainComponent& component, const juce::File& source, bool imported)
    {
        if (imported)
        {
            ASSERT_TRUE (waitForJobToEnd());
            // The status text may follow the end of the job by a moment, so it is waited for
            // rather than read once.
            EXPECT_TRUE (pumpUntil ([&]
                                    {
                                        return component.getStatusText() == "Import successful";
                                    }));
            EXPECT_EQ (pedal->getSlot (0), readFileBytes (source));
        }
        else
        {
            EXPECT_FALSE (component.isJobRunning());
            // An empty command list is stricter than an unchanged slot: not even a harmless query
            // may have been sent.
            EXPECT_TRUE (pedal->getRecord (false).commands.empty());
            EXPECT_EQ (pedal->getSlot (0), oldPhrase);
        }
    }

    // Null until connectToPedal has run, so the helpers that look at the pedal need that call
    // first.
    VirtualPedal* pedal = nullptr;
    // Serves both as the initial content of slot 0 and as the expected value when a command must
    // leave the slot alone.
    const std::vector<std::uint8_t> oldPhrase = makePhraseBytes (300, 7);
};

//==============================================================================
struct ConfirmationCase
{
    // Becomes part of the test's name, so it must be unique in its suite and use characters
    // GoogleTest accepts there.
    const char* name;
    bool replace;
    // Matters only after Replace. The Cancel case still sets it to true, so a file dialog opened
    // by mistake would return a real file and the unwanted import would show.
    bool chooseFile;

    // GoogleTest finds this by argument lookup and prints the case's name in failure messages
    // instead of the raw bytes of the struct.
    friend void PrintTo (const ConfirmationCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ImportCommandTest : public CommandsTest,
                          public ::testing::WithParamInterface<ConfirmationCase>
{
};

// Only Replace followed by a chosen file imports. Replace with a cancelled file dialog still
// counts one dialog but sends nothing, and Cancel never gets as far as the dialog.
TEST_P (ImportCommandTest, AsksFirstThenOpensTheFileDialog)
{
    auto& component = connectToPedal();
    const auto source = writeFileInPedalFormat ("take.wav");
    // An empty juce::File stands for a file dialog that was cancelled.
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

    // Destroys the window while its question is still waiting for an answer. The question has to
    // disappear with it, and the 200 ms that follow let callbacks already queued run with the
    // window gone.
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

// A drop already names its file, so after the question the import must start without a file
// dialog.
TEST_P (DropCommandTest, AsksBeforeImportingTheDroppedFile)
{
    const auto replace = GetParam();
    auto& component = connectToPedal();
    // The upper-case extension also takes a file that is not named ".wav" in lower case through
    // the whole import.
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

    // The paths are made up: the answer depends on the number of files and on the last extension,
    // whatever its case, so "take1.wav.txt" is refused.
    EXPECT_TRUE (component.isInterestedInFileDrag ({ "/music/take1.WAV" }));
    EXPECT_TRUE (component.isInterestedInFileDrag ({ "/music/take1.wav" }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ "/music/take1.wav", "/music/take2.wav" }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ "/music/take1.mp3" }));
    EXPECT_FALSE (component.isInterestedInFileDrag ({ "/music/take1.wav.txt" }));
    EXPECT_FALSE (component.isInterestedInFileDrag (juce::StringArray()));

    // The first path accepted above is offered again once the buttons are disabled, so the refusal
    // can come only from the state of the window.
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

    // Slowing each block keeps the export of these 16384 bytes running while the checks below try
    // to start something else. A fast transfer could end first and let a second start succeed
    // rightly.
    PedalDataPhaseFault slowBlocks;
    slowBlocks.delayPerBlockMs = 100;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, slowBlocks);

    // Two clicks that both arrive before any poll could disable the button.
    const auto destination = getTestFolder().getChildFile ("take.wav");
    component.exportDialogAnswer = destination;
    component.getExportButton().triggerClick();
    component.getExportButton().triggerClick();
    // Waits for the first dialog, then pumps a little longer so that the second click has its
    // chance. Checking for exactly one right away could pass before that click was handled.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getNumExportDialogs() >= 1;
                            }));
    pumpFor (50);
    EXPECT_EQ (component.getNumExportDialogs(), 1);

    // Nor does a start that the commands make directly, nor a drop, while the job runs.
    ASSERT_TRUE (component.isJobRunning());
    EXPECT_FALSE (component.startExport (0, getTestFolder().getChildFile ("second.wav")));
    // The file is written as part of this call, and the drag check below offers the same
    // take1.wav, so that the path there belongs to a real file.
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
    // One export opens the pedal once and sends three commands with a single read phase. A second
    // job, or a query mixed into this one, would raise these counts.
    EXPECT_EQ (record.opens, 1);
    EXPECT_EQ (record.commands.size(), 3u);
    EXPECT_EQ (record.readPhases.size(), 1u);
    EXPECT_TRUE (record.sendPhases.empty());
    EXPECT_EQ (readFileBytes (destination), phrase);
    // A refused export must not create its destination, not even as an empty file.
    EXPECT_FALSE (getTestFolder().getChildFile ("second.wav").exists());
}
} // namespace

namespace
{
//==============================================================================
enum class OpenDialog
{
    // The file dialog that the Export button opens.
    saveDialog,
    // The question raised by the Import button. Its title, "Export to device", speaks from the
    // computer's side: the transfer goes to the pedal.
    exportQuestion,
    // The file dialog that follows once that question has been answered with Replace.
    openDialog,
    dropQuestion
};

struct OpenDialogCase
{
    const char* name;
    OpenDialog dialog;

    friend void PrintTo (const OpenDialogCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class DialogOpenTest : public CommandsTest,
                       public ::testing::WithParamInterface<OpenDialogCase>
{
protected:
    /** The question windows open now. */
    static std::vector<juce::DialogWindow*> findQuestionWindows()
    {
        std::vector<juce::DialogWindow*> found;
        auto& desktop = juce::Desktop::getInstance();

        // Walks the top-level components, since each question is a window of its own. Passing
        // false to isCurrentlyModal also finds a modal window that lies beneath another one; the
        // default would report just the foremost.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                if (dialog->isCurrentlyModal (false))
                    found.push_back (dialog);

        return found;
    }

    /** Everything a user might do to the window while the dialog is open: each must be refused, with no
        second dialog, question or job. */
    void tryEveryOtherCommand (TestMainComponent& component, const juce::File& otherFile)
    {
        // The dialog under test is already counted or open at this point, so the checks compare
        // with these values rather than with zero.
        const auto exportDialogs = component.getNumExportDialogs();
        const auto importDialogs = component.getNumImportDialogs();
        const auto questionWindows = findQuestionWindows();

        component.getExportButton().triggerClick();
        component.getImportButton().triggerClick();
        EXPECT_FALSE (component.isInterestedInFileDrag ({ otherFile.getFullPathName() }));
        // Dropped even though the drag was just refused, because the drop handler has to refuse by
        // itself as well.
        component.filesDropped ({ otherFile.getFullPathName() }, 10, 10);
        pumpFor (300);

        EXPECT_EQ (component.getNumExportDialogs(), exportDialogs);
        EXPECT_EQ (component.getNumImportDialogs(), importDialogs);
        EXPECT_FALSE (component.isJobRunning());

        const auto nowOpen = findQuestionWindows();
        EXPECT_EQ (nowOpen.size(), questionWindows.size());

        // A question that got through anyway must not be left for the rest of the test to answer.
        for (auto* window : nowOpen)
            if (std::find (questionWindows.begin(), questionWindows.end(), window) == questionWindows.end())
                window->exitModalState (0);

        // Leaving the modal state is completed through the message loop, so this lets a stray
        // question close before the test goes on.
        pumpFor (50);
    }
};

TEST_P (DialogOpenTest, RefusesEveryOtherCommandUntilItIsAnswered)
{
    auto& component = connectToPedal();
    const auto destination = getTestFolder().getChildFile ("exported.wav");
    const auto source = writeFileInPedalFormat ("take.wav");
    const auto otherFile = writeFileInPedalFormat ("other.wav");
    component.exportDialogAnswer = destination;
    component.importDialogAnswer = source;

    // File dialogs run this through whileFileDialogOpen, which must be set before the click. For
    // the two questions the test calls it directly once the window has appeared, and answers the
    // question afterwards.
    auto tryEverything = [&]
    {
        tryEveryOtherCommand (component, otherFile);
    };

    switch (GetParam().dialog)
    {
        case OpenDialog::saveDialog:
            component.whileFileDialogOpen = tryEverything;
            component.getExportButton().triggerClick();
            break;
        case OpenDialog::exportQuestion:
            component.getImportButton().triggerClick();
            ASSERT_TRUE (pumpUntil ([]
                                    {
                                        return findDialogWindow ("Export to device") != nullptr;
                                    }));
            tryEverything();
            answerConfirmation<WriteConfirm> ("Export to device", true);
            break;
        case OpenDialog::openDialog:
            // The hook waits through the confirmation: Import asks its question first, and the
            // file dialog opens only after Replace.
            component.whileFileDialogOpen = tryEverything;
            component.getImportButton().triggerClick();
            answerConfirmation<WriteConfirm> ("Export to device", true);
            break;
        case OpenDialog::dropQuestion:
            ASSERT_TRUE (component.isInterestedInFileDrag ({ source.getFullPathName() }));
            component.filesDropped ({ source.getFullPathName() }, 10, 10);
            ASSERT_TRUE (pumpUntil ([]
                                    {
                                        return findDialogWindow ("Write to device") != nullptr;
                                    }));
            tryEverything();
            answerConfirmation<DragWriteConfirm> ("Write to device", true);
            break;
    }

    // The one command that was asking goes through, and nothing else reached the pedal.
    const auto exports = GetParam().dialog == OpenDialog::saveDialog;
    // No job is running before the start either, so the thread count is needed to tell "finished"
    // from "not yet begun". Requiring exactly one also catches a second job.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getNumJobThreadsStarted() == 1 && ! component.isJobRunning();
                            }));
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == (exports ? "Export successful" : "Import successful");
                            }))
        << component.getStatusText();

    const auto record = pedal->getRecord (false);
    // An export reads from the pedal and an import sends to it, so exactly one of the two lists
    // has an entry.
    EXPECT_EQ (record.readPhases.size(), exports ? 1u : 0u);
    EXPECT_EQ (record.sendPhases.size(), exports ? 0u : 1u);
    EXPECT_EQ (component.getNumExportDialogs(), exports ? 1 : 0);
    // Only the two cases that begin with the Import button open an import dialog; a drop brings
    // its own path.
    EXPECT_EQ (component.getNumImportDialogs(), (GetParam().dialog == OpenDialog::dropQuestion || exports) ? 0 : 1);

    if (exports)
        EXPECT_EQ (readFileBytes (destination), oldPhrase);
    else
        EXPECT_EQ (pedal->getSlot (0), readFileBytes (source));
}

INSTANTIATE_TEST_SUITE_P (Dialogs,
                          DialogOpenTest,
                          ::testing::Values (OpenDialogCase { "SaveDialog", OpenDialog::saveDialog },
                                             OpenDialogCase { "ExportToDeviceQuestion", OpenDialog::exportQuestion },
                                             OpenDialogCase { "OpenDialog", OpenDialog::openDialog },
                                             OpenDialogCase { "WriteToDeviceQuestion", OpenDialog::dropQuestion }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });

//==============================================================================
TEST_F (CommandsTest, RefusesADropFromTheInstantAJobStarts)
{
    // Starts the job by a direct call and checks before the message loop runs again, the gap in
    // which the buttons do not yet show that a job is active.
    auto& component = connectToPedal();
    pedal->setSlot (0, makePhraseBytes (4 * 4096));

    PedalDataPhaseFault slowBlocks;
    // The delay keeps the export going through the 200 ms pump below, so the drop really lands
    // during a job.
    slowBlocks.delayPerBlockMs = 100;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, slowBlocks);

    const auto dropped = writeFileInPedalFormat ("take1.wav");
    ASSERT_TRUE (component.startExport (0, getTestFolder().getChildFile ("exported.wav")));

    // No poll has run yet, so the buttons still look enabled; the drop is refused all the same, and one
    // that lands anyway asks nothing.
    EXPECT_TRUE (component.getImportButton().isEnabled());
    EXPECT_FALSE (component.isInterestedInFileDrag ({ dropped.getFullPathName() }));
    component.filesDropped ({ dropped.getFullPathName() }, 10, 10);
    pumpFor (200);
    EXPECT_EQ (findDialogWindow ("Write to device"), nullptr);

    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
}

//==============================================================================
struct ThreadFailureCase
{
    const char* name;
    bool exports;
    // The box title and the status text are separate because they differ for an export ("Export
    // Error" and "Export fail") but are the same for an import.
    const char* boxTitle;
    const char* status;

    friend void PrintTo (const ThreadFailureCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ThreadFailureTest : public CommandsTest,
                          public ::testing::WithParamInterface<ThreadFailureCase>
{
};

TEST_P (ThreadFailureTest, GivesTheClaimBackAndSaysSo)
{
    auto& component = connectToPedal();
    const auto destination = getTestFolder().getChildFile ("exported.wav");
    const auto source = writeFileInPedalFormat ("take.wav");

    // The same call is made twice, first with thread creation failing and then without, so the
    // second result shows whether the first attempt left the job claimed.
    auto start = [&]
    {
        return GetParam().exports ? component.startExport (0, destination) : component.startImport (0, source);
    };

    component.failToStartThreads = true;
    EXPECT_FALSE (start());
    EXPECT_FALSE (component.isJobRunning());

    // The start reports failure at once through its return value; the message box and the status
    // text follow through the message loop.
    const auto box = waitForMessageBox();
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->title, GetParam().boxTitle);
    // Only the fixed beginning is compared, as the rest of the message is not set by this test.
    EXPECT_TRUE (box->message.startsWith ("The transfer could not be started: ")) << box->message;
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == GetParam().status;
                            }));
    EXPECT_TRUE (pedal->getRecord (false).commands.empty());

    // Nothing is left claimed: the next start runs.
    component.failToStartThreads = false;
    ASSERT_TRUE (start());
    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == (GetParam().exports ? "Export successful" : "Import successful");
                            }))
        << component.getStatusText();
}

INSTANTIATE_TEST_SUITE_P (Jobs,
                          ThreadFailureTest,
                          ::testing::Values (ThreadFailureCase { "Export", true, "Export Error", "Export fail" },
                                             ThreadFailureCase { "Import", false, "Import Error", "Import Error" }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });
} // namespace
