#pragma once

#include "ImportPreview.h"
#include "ImportPreviewPanel.h"
#include "LibraryDialogLook.h"
#include "SlotListBox.h"
#include "SlotRowComponent.h"
#include "audio/LoopShaping.h"
#include "audio/PhrasePlayer.h"
#include "kit/ProgressLabel.h"
#include "kit/TextButtonWithIcon.h"
#include "protocol/WavInfo.h"
#include "transfer/DeviceListReader.h"
#include "transfer/DeviceQueryWorker.h"
#include "transfer/JobOutcomeTexts.h"
#include "transfer/LibraryJobs.h"
#include "transfer/PhraseCache.h"
#include "transfer/SlotSummary.h"
#include "transfer/SnapshotStore.h"
#include "usb/ZelkLibUSBManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <thread>

//==============================================================================
/**
    The content of the library window: a header with the connection and the pedal's format, one row per
    slot of the pedal, the commands and a status line with a progress bar.

    Like the compact window, it asks the USB manager for the pedals, reads their list and asks the chosen
    one for its format on threads of their own, and runs its jobs on a thread of its own that only posts
    into the shared members below (under stateLock, or atomic); the poll timer is the one place that moves
    what they post into the controls. The program runs one job at a time (JobGate): while another window
    runs one, the commands here are off.

    Construction, layout and the commands live in LibraryComponent.cpp, the connection in
    LibraryComponentConnection.cpp, the questions and dialogs in LibraryComponentDialogs.cpp, and the jobs,
    which hand their work to the engine in transfer/LibraryJobs, in LibraryComponentJobs.cpp.
*/
class LibraryComponent : public juce::Component,
                         public juce::ListBoxModel,
                         public juce::ZelkLibUSBManager::Listener,
                         public juce::FileDragAndDropTarget,
                         public juce::Button::Listener,
                         public juce::ComboBox::Listener,
                         private juce::Timer
{
public:
    //==============================================================================
    /** The settings hold the import's shaping options between imports. */
    explicit LibraryComponent (juce::PropertiesFile& settingsToUse);
    ~LibraryComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    //==============================================================================
    /** The commands of the window, each with its key. */
    enum class Command
    {
        readAll,
        exportSlots,
        importFile,
        undoReplace,
        history,
        backUpAll,
        restoreBackup,
        stop,
        playStop,
        toggleLoop,
        audioOutput
    };

    /** Runs a command as its key, its button or the context menu does; false when it cannot run now. */
    bool invokeCommand (Command command);

    /** Whether the command could be given now. */
    bool isCommandAvailable (Command command) const;

    bool isJobRunning() const noexcept { return jobRunning.load(); }

    /** The player the slots and the import's preview play through. */
    PhrasePlayer& getPlayer() noexcept { return *player; }

    /** The slot that plays (or is read or decoded to be played), or -1. */
    int getPlayingSlot() const noexcept { return playingSlot; }

    /** Gives the slot list the keyboard focus, once the window is on the screen. */
    void grabInitialFocus();

    /** Refuses every job from now on, stops a running one after its current block and waits until its
        thread has ended. Called before the USB manager goes away. */
    void finishJobsForShutdown();

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existingComponentToUpdate) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int) override {}
    void deleteKeyPressed (int) override {}

    void usbDeviceChanged (int changeCode) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    /** A row that is being dragged out: the file the drag hands over, made from the slot's phrase. */
    void dragRowOut (int row);

    static constexpr juce::uint16 pedalVendorId = 0x9002;
    static constexpr juce::uint16 pedalProductId = 0x0084;
    static constexpr int pollIntervalMs = 33;

protected:
    //==============================================================================
    /** The dialogs that are other programs on some systems; the tests answer them instead. Each returns
        nothing when the user cancels. */
    virtual juce::File chooseExportFile (const juce::File& suggested);
    virtual juce::File chooseFolder (const juce::String& title);
    virtual juce::File chooseImportFile();

    /** Hands files to the system's drag and drop; the tests take them instead. */
    virtual void startExternalDrag (const juce::StringArray& files);

    /** Starts the job on a thread of its own, once it holds the program's job gate. */
    bool startJob (const juce::String& startText, std::function<void()> job);

    //==============================================================================
    /** What the poll moves into the rows: a slot's summary, posted by a job. */
    struct SlotUpdate
    {
        juce::uint32 slot = 0;
        SlotSummary summary;
        PhraseCache::PhraseFile cachedPhrase;
    };

    /** Shows a text in the status line at once. Message thread. */
    void showStatus (const juce::String& text);

    /** Posts from a job; any thread. */
    void postStatus (const juce::String& text);
    void postSlotUpdate (juce::uint32 slot, const SlotSummary& summary, PhraseCache::PhraseFile cachedPhrase = {});
    void postOutcomeBox (const juce::String& title, const juce::String& text);

    /** The chosen pedal's list entry, copied under the lock. */
    juce::UsbDeviceInfo copySelectedDevice();

    /** The report every job hands the engine: progress into the bar, stops from Esc and from shutdown. */
    struct JobReport;

    //==============================================================================
    juce::PropertiesFile& settings;
    juce::ZelkLibUSBManager* usbManager = nullptr;

    juce::CriticalSection stateLock;
    juce::Array<juce::UsbDeviceInfo> deviceList;
    juce::String selectedIdentifier;
    juce::String statusText;
    juce::Array<SlotUpdate> pendingSlotUpdates;
    std::atomic<float> progress { -1.0f };
    std::atomic<bool> jobRunning { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> deviceListChanged { true };

    /** The pedal's format once asked; known only while formatKnown. Message thread. */
    WavInfo wavInfo;
    bool formatKnown = false;

    /** What is known of each slot, and the cached phrases. Message thread. */
    juce::Array<SlotRowComponent::Row> rows;
    PhraseCache phraseCache;

    DeviceListReader listReader;
    bool listReading = false;
    DeviceQueryWorker queryWorker;
    int latestQueryId = 0;
    bool queryDeferred = false;

    /** Set while a question or a file dialog of a command is open. Message thread. */
    bool dialogOpen = false;

    /** The rows a drop hovers, for the highlight. */
    int dropHoverRow = -1;

    std::thread jobThread;

    /** Set while a job runs, as the poll last saw it: its end refreshes what the store holds. */
    bool jobSeenRunning = false;

    /** The folders of the files made for drags out; removed with the window. */
    juce::Array<juce::File> dragFolders;

    juce::String audioWildcard;

    //==============================================================================
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> connectionLabel;
    std::unique_ptr<juce::Label> formatLabel;
    std::unique_ptr<juce::ComboBox> pedalChooser;
    std::unique_ptr<SlotListBox> slotList;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::ProgressLabel> progressLabel;
    juce::OwnedArray<juce::TextButtonWithIcon> commandButtons;

    //==============================================================================
    // Playback, in LibraryComponentPlayback.cpp. Message thread.
    std::unique_ptr<PhrasePlayer> player;
    std::unique_ptr<ImportPreview> importPreview;
    std::unique_ptr<ImportPreviewPanel> importPreviewPanel;
    std::unique_ptr<juce::ToggleButton> loopToggle;
    std::unique_ptr<juce::TextButton> outputButton;
    int playingSlot = -1;

    /** A slot being read so that it can be played once it is. */
    int slotToPlayWhenRead = -1;

private:
    /** The look of every question and message box the library opens. */
    LibraryDialogLook dialogLook;

    void timerCallback() override;
    void createChildren();
    void layOutCommandButtons (juce::Rectangle<int> toolbar);
    void poll();
    void applyDeviceList();
    void applyQueryResult();
    void queryChosenPedal();
    void forgetPedal();
    void showFormat();
    void applySlotUpdates();
    void refreshSnapshotDates();
    void updateCommandStates();
    void showContextMenu (int row);
    juce::Array<juce::uint32> getSelectedSlots() const;
    int getRowAt (juce::Point<int> positionInThis) const;
    SnapshotStore makeSnapshotStore() const;
    LibraryJobs::Pedal makeJobPedal();

    void askExport();
    void askImport();
    void askUndo();
    void askHistory();
    void askBackUp();
    void askRestoreBackup();
    void askDrop (const juce::StringArray& files, int firstSlot);

    /** What sending a phrase into the slot replaces, as the questions say it. */
    juce::String describeReplaced (juce::uint32 slot) const;
    juce::String describePlan (const LibraryJobs::Plan& plan) const;
    static juce::String describeSnapshotLength (const SnapshotStore::Snapshot& snapshot);

    /** Once a question or message box has gone: the commands again as they stand, and the keyboard back
        on the slot list. The window's own focus does not come back by itself when the system's focus never
        left it, and the keys would then reach no command. */
    void dialogClosed();

    /** The keyboard back on the slot list, unless another dialog has it. */
    void returnFocusToSlots();

    /** A question with one action and Cancel: Enter gives the action, Esc cancels. */
    void ask (const juce::String& title, const juce::String& question, const juce::String& action, std::function<void()> onAction);

    /** ask with controls of its own: addControls puts them between the question and the buttons, and
        onAnswer hears the window, before it goes, and whether the action was given. */
    void askWith (const juce::String& title,
                  const juce::String& question,
                  const juce::String& action,
                  const std::function<void (juce::AlertWindow&)>& addControls,
                  std::function<void (juce::AlertWindow&, bool actionGiven)> onAnswer);

    void runReadAll (juce::uint32 numSlots);
    void runExport (juce::Array<juce::uint32> slots, juce::File destination);
    void runBackUp (juce::File folder, juce::uint32 numSlots);
    void startReplacements (juce::Array<LibraryJobs::PlannedReplacement> replacements, const LoopShaping& shaping, const juce::String& kind);
    void startRestore (const SnapshotStore::Snapshot& snapshot, const juce::String& kind);
    void runReplacements (const juce::Array<LibraryJobs::PlannedReplacement>& replacements,
                          const LoopShaping& shaping,
                          const juce::String& kind,
                          const std::function<LibraryJobs::ReplacementResult (TransferReport&, const LibraryJobs::SlotHandler&)>& replace);

    /** The compact window's words for a failure, and the library's own for a pedal another program holds. */
    static JobOutcomeTexts describeFailure (const TransferOutcome& outcome, bool isImport, const juce::String& userPath);

    /** describeFailure's texts, their box (when they have one) posted with what failed in front of its text. */
    JobOutcomeTexts postFailure (const juce::String& whatFailed, const TransferOutcome& outcome, bool isImport, const juce::String& userPath);

    /** The phrase a job has just written to the file, read back into the cache and the slot's row. */
    void postWrittenPhrase (juce::uint32 slot, const juce::File& file);
    void finishJob (const juce::String& finalStatus);

    void createPlaybackControls();
    void togglePlayback();
    void playSlot (juce::uint32 slot);
    void runReadSlot (juce::uint32 slot);
    void toggleLooping();
    void showOutputChooser();
    void updatePlaybackControls();
    juce::Component* createImportPreviewPanel (juce::AlertWindow& window, const juce::File& source);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryComponent)
};
