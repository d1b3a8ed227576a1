/*
 * Drives the library through its windows and checks what a user reads and can do: row texts, focus
 * and selection, saved size, the pedal chooser, messages, and commands held off by a running job.
 * Some tests use the fixture's component with its opened state, others build a LibraryWindow and
 * reach its component through public calls. Texts and buttons change as the message loop runs, so
 * checks wait with pumpUntil before they compare. Where a job must still be running at a check,
 * the virtual pedal is slowed down by a delay for each data block.
 */
#include "library/LibraryWindow.h"
#include "LibraryTestFixture.h"
#include "transfer/JobGate.h"
#include "ui/MainComponent.h"

namespace
{
using Command = LibraryComponent::Command;

class LibraryWindowTest : public LibraryTestFixture
{
};

/** The selected rows as "0", "6-7" or "0-2": the range from the first to the last. */
juce::String describeSelection (const juce::ListBox& list)
{
    // The set is sorted, so its first and last entries are the lowest and highest rows. Gaps do
    // not show: rows 0 and 2 without 1 would also read as "0-2".
    const auto rows = list.getSelectedRows();

    if (rows.isEmpty())
        return {};

    const auto first = rows[0];
    const auto last = rows[rows.size() - 1];
    return first == last ? juce::String (first) : juce::String (first) + "-" + juce::String (last);
}

//==============================================================================
TEST_F (LibraryWindowTest, ShowsEverySlotAsNotReadUntilReadThenItsLengthSizeAndPeaks)
{
    auto& pedal = addPedal();
    // 66150 frames at 44100 Hz are 1.5 seconds and 264644 bytes, shown below as 0:01.500 and 258.4
    // KB. The 11025 frames of slot 2 are 0.25 seconds and 44144 bytes, or 43.11 KB.
    const auto phrase = makePhrase (66150);
    pedal.setSlot (0, phrase);
    pedal.setSlot (2, makePhrase (11025));

    auto& component = createConnectedLibrary();

    // 60 seconds of 44100 frames with 4 bytes each are 10584000 bytes, which is 10.09 MB when
    // divided by 1024 twice.
    EXPECT_EQ (component.getFormatText(), "44100 Hz, 16 bit, stereo  |  8 slots of 60.0 s (10.09 MB) each");
    ASSERT_EQ (component.getNumSlotRows(), 8);

    for (int row = 0; row < 8; ++row)
        EXPECT_EQ (component.describeRow (row), "Slot " + juce::String (row) + ": not read");

    readAllSlots();

    EXPECT_EQ (component.describeRow (0), "Slot 0: 0:01.500, 258.4 KB");
    EXPECT_EQ (component.describeRow (1), "Slot 1: empty");
    EXPECT_EQ (component.describeRow (2), "Slot 2: 0:00.250, 43.11 KB");
    EXPECT_EQ (component.getStatusText(), "All 8 slots read: 2 phrase(s), 6 empty");
    EXPECT_FALSE (component.getSummary (0).peaks.empty());

    // What was read is kept in private files while the pedal is there, and goes with it.
    const auto cached = component.getCachedPhrase (0);
    // The existence check is an assertion because the bytes compared next come from this file.
    ASSERT_TRUE (cached.existsAsFile());
    EXPECT_EQ (readFileBytes (cached), phrase);
    EXPECT_EQ (cached.getParentDirectory().getFileName(), "wavelift");

    pedal.unplug();
    // The rows and the cached file are looked at after the connection text has changed, since the
    // component learns of the unplug while the message loop runs.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));
    EXPECT_EQ (component.getNumSlotRows(), 0);
    EXPECT_FALSE (cached.exists());
}

TEST_F (LibraryWindowTest, TheSlotListHasTheFocusAndTheKeysMoveAndExtendTheSelection)
{
    addPedal();
    // The window makes its own component, so the fixture's library stays null here and helpers
    // that use it, such as readAllSlots, cannot be called. The window is destroyed at the end of
    // the test's body, before TearDown deletes the settings it refers to.
    auto window = std::make_unique<LibraryWindow> (*settings);
    auto& component = window->getLibraryComponent();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.isCommandAvailable (Command::readAll);
                            }));

    // This component is not the test subclass with its accessors, so the list is looked up among
    // the children.
    juce::ListBox* list = nullptr;

    for (auto* child : component.getChildren())
        if (auto* asList = dynamic_cast<juce::ListBox*> (child))
            list = asList;

    ASSERT_NE (list, nullptr);
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // The true also accepts focus on a child of the list, such as a
                                // row.
                                return list->hasKeyboardFocus (true);
                            },
                            5000));
    // The first row is selected before a key has been pressed; the steps below start from it.
    EXPECT_EQ (describeSelection (*list), "0");

    struct Step
    {
        juce::KeyPress key;
        const char* selection;
    };

    // Each step starts from the selection the one before it left, so their order matters. Down
    // goes from 0 to 1, End to 7, and Shift+Up extends that to 6-7. Home drops the range for row
    // 0, and Down with the command key then adds one row at a time.
    const Step steps[] = {
        { juce::KeyPress (juce::KeyPress::downKey), "1" },
        { juce::KeyPress (juce::KeyPress::endKey), "7" },
        { juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0), "6-7" },
        { juce::KeyPress (juce::KeyPress::homeKey), "0" },
        { juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::commandModifier, 0), "0-1" },
        { juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::commandModifier, 0), "0-2" },
    };

    for (const auto& step : steps)
    {
        pressKey (*window, step.key);
        EXPECT_EQ (describeSelection (*list), step.selection) << step.key.getTextDescription();
    }

    // Shift+F10 opens the actions' menu on the selected row.
    pressKey (*window, juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0));
    pumpFor (50);
    // The call returns true when a menu was open, so it both proves that the menu came up and
    // closes it.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());

    // Every command button says what it does to a screen reader.
    for (auto* child : component.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            EXPECT_TRUE (button->getTitle().isNotEmpty() && button->getHelpText().isNotEmpty()) << button->getButtonText();
        }
    }
}

TEST_F (LibraryWindowTest, KeepsItsSizeAndPlaceAndRefusesToCloseWhileAJobRuns)
{
    auto& pedal = addPedal();
    pedal.setSlot (0, makePhrase (40000));

    {
        // The first window has to be gone before the second is built: the size passes from one to
        // the other through the shared settings alone.
        LibraryWindow window (*settings);
        EXPECT_EQ (window.getName(), "Wavelift Library");
        EXPECT_TRUE (window.isResizable());
        ASSERT_NE (window.getConstrainer(), nullptr);
        EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), LibraryWindow::minimumWidth);
        EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), LibraryWindow::minimumHeight);
        window.setBounds (60, 70, 1000, 640);
        pumpFor (50);
    }

    LibraryWindow window (*settings);
    // These bounds can come just from the settings, as nothing sets them on the second window.
    EXPECT_EQ (window.getBounds().getWidth(), 1000);
    EXPECT_EQ (window.getBounds().getHeight(), 640);

    auto closeRequests = 0;
    window.onCloseRequested = [&]
    {
        ++closeRequests;
    };

    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return window.getLibraryComponent().isCommandAvailable (Command::readAll);
                            }));

    PedalDataPhaseFault slow;
    // 40 ms for each block sent to the host keeps the read going until the close button is
    // pressed. At full speed the job could be over by then and the window would rightly ask to
    // close.
    slow.delayPerBlockMs = 40;
    pedal.setDataPhaseFault (PedalDataDirection::toHost, slow);
    ASSERT_TRUE (window.getLibraryComponent().invokeCommand (Command::readAll));

    window.closeButtonPressed();
    EXPECT_EQ (closeRequests, 0);

    window.getLibraryComponent().invokeCommand (Command::stop);
    // Stopping is a request: the job ends a little later, and the window must not be asked to
    // close before that. The fixture's waitForJobToEnd is no use here, as it looks at the
    // fixture's own library.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return ! window.getLibraryComponent().isJobRunning();
                            }));
    pumpFor (50);

    window.closeButtonPressed();
    // Exactly one request shows that the refused press was not kept and delivered later.
    EXPECT_EQ (closeRequests, 1);
}

//==============================================================================
TEST_F (LibraryWindowTest, TwoPedalsGetAChooserAndEachShowsItsOwnSlots)
{
    PedalWavInfo fourSlots;
    // Four slots against the other pedal's eight let the number of rows tell which pedal is shown.
    fourSlots.recordCount = 4;
    addPedal();
    // The second pedal needs an address of its own, which also gives it another serial number.
    addPedal (fourSlots, 6);

    auto& component = createConnectedLibrary();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // The component counts as connected as soon as one pedal answers,
                                // so the second may join the chooser later.
                                return component.getPedalChooser().getNumItems() == 2;
                            }));
    EXPECT_TRUE (component.isPedalChooserShown());

    // Which pedal comes up first is left open: the test reads the row count, picks the other entry
    // and expects the other count, 4 after 8 or 8 after 4.
    const auto firstCount = component.getNumSlotRows();
    component.getPedalChooser().setSelectedItemIndex (component.getPedalChooser().getSelectedItemIndex() == 0 ? 1 : 0);

    const auto otherCount = firstCount == 8 ? 4 : 8;
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getNumSlotRows() == otherCount;
                            }));
    EXPECT_TRUE (component.getFormatText().contains (juce::String (otherCount) + " slots"));
}

TEST_F (LibraryWindowTest, APedalThatAnotherProgramHoldsIsNamedAsSuch)
{
    auto& pedal = addPedal();
    pedal.setClaimedElsewhere (true);

    // createConnectedLibrary would wait for a connection that cannot come while the pedal is held,
    // so the plain version is used.
    auto& component = createLibrary();

    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // The format label carries the explanation when there is no
                                // connection, so text in it means that the attempt to open the
                                // pedal has ended.
                                return component.getFormatText().isNotEmpty();
                            }));
    EXPECT_EQ (component.getConnectionText(), "Pedal is not connected");
    EXPECT_EQ (component.getFormatText(), "The pedal is in use by another program: close it, then plug the pedal in again");
    EXPECT_FALSE (component.isCommandAvailable (Command::readAll));

    // Once the other program lets go, the next plug finds it.
    pedal.setClaimedElsewhere (false);
    // A new unplug and plug are made because the message asks the user for just that.
    pedal.unplug();
    pedal.plug();
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected";
                            }));
}

//==============================================================================
/** The compact window, with its command buttons in reach. */
class CompactWindow final : public MainComponent
{
public:
    bool areCommandsEnabled() const { return exportButton->isEnabled() && importButton->isEnabled(); }
    // Not the opposite of the function above: with one button on and the other off, both return
    // false, so a wait on either one ends when the two buttons agree.
    bool areCommandsDisabled() const { return ! exportButton->isEnabled() && ! importButton->isEnabled(); }
    bool isConnected() const { return connectionLabel->getText() == "Pedal is connected"; }
    // Starts the job directly, without the button or a file dialog, so the result tells whether
    // the start itself was accepted.
    bool startExport (const juce::File& destination) { return startJob (&MainComponent::runExportJob, 0, destination.getFullPathName()); }
};

TEST_F (LibraryWindowTest, OneJobRunsAtATimeInTheWholeProgram)
{
    auto& pedal = addPedal();
    // 60000 frames are about 234 KB, enough blocks for the delay set below to stretch the job.
    pedal.setSlot (0, makePhrase (60000));

    // Held by pointer so that the test can destroy it at a chosen moment at its end.
    auto compact = std::make_unique<CompactWindow>();
    compact->addToDesktop (0);
    compact->setVisible (true);
    auto& component = createConnectedLibrary();

    // Both windows ask the pedal for its format as they open: one exchange waits for the other.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // Connected alone is not enough: the export at the end needs the
                                // commands to be free again after both windows have asked for the
                                // format.
                                return compact->isConnected() && compact->areCommandsEnabled();
                            }));

    PedalDataPhaseFault slow;
    // The delay is set after both windows have connected, so it stretches the jobs and not the
    // opening.
    slow.delayPerBlockMs = 30;
    pedal.setDataPhaseFault (PedalDataDirection::toHost, slow);

    // The library's job holds the compact window's commands off, and refuses its start.
    ASSERT_TRUE (component.invokeCommand (Command::readAll));
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return compact->areCommandsDisabled();
                            }));
    // Goes past the disabled buttons on purpose: the start must be refused by itself, even if a
    // button had not been updated yet.
    EXPECT_FALSE (compact->startExport (testFolder.getChildFile ("refused.wav")));

    component.invokeCommand (Command::stop);
    // The stopped job has to be over before the compact window's buttons can come back.
    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return compact->areCommandsEnabled();
                            }));

    // And the other way round.
    ASSERT_TRUE (compact->startExport (testFolder.getChildFile ("compact.wav")));
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                // The compact window's job is still slowed here, so the library
                                // has time to notice it and switch its command off.
                                return ! component.isCommandAvailable (Command::readAll);
                            }));
    EXPECT_FALSE (component.invokeCommand (Command::readAll));

    // Takes the delay away, so that the export runs to its end quickly.
    pedal.clearFaults();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // The gate is checked as well as the job, because a gate still
                                // taken would keep the library's commands off.
                                return ! compact->isJobRunning() && ! JobGate::getInstance().isTaken();
                            }));
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.isCommandAvailable (Command::readAll);
                            }));
    // The file shows that the export finished its work and was not cut short by the refused read.
    EXPECT_TRUE (testFolder.getChildFile ("compact.wav").existsAsFile());

    // The compact window takes the USB manager with it: the library goes first, as at the program's end.
    library.reset();
    compact.reset();
}
} // namespace
