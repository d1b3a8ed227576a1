#pragma once

#include "kit/ProgressLabel.h"
#include "kit/TextButtonWithIcon.h"
#include "protocol/WavInfo.h"
#include "transfer/DeviceListReader.h"
#include "transfer/DeviceQueryWorker.h"
#include "usb/ZelkLibUSBManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

//==============================================================================
/**
    The content of the main window: the connection line, the status line, the progress bar, the two
    command buttons and the hidden device and phrase lists that carry the current choice.

    The export and import jobs run on threads of their own and only post into the shared members below;
    the poll timer is the one place that moves what they post into the controls.

    Construction and layout live in MainComponent.cpp, connection monitoring in
    MainComponentConnection.cpp, the user's commands in MainComponentCommands.cpp, and the two jobs, which
    hand the transfer itself to the engine in transfer/PhraseTransfer, in MainComponentJobs.cpp.
*/
class MainComponent : public juce::Component,
                      public juce::MultiTimer,
                      public juce::ZelkLibUSBManager::Listener,
                      public juce::FileDragAndDropTarget,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    //==============================================================================
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Called once, on the message thread, after the component's first frame has been drawn: for work
        that the window must do but its first frame need not wait for. */
    std::function<void()> onFirstFrameShown;

    /** The Roboto face compiled into the program, made once and shared by the window's labels and the
        application's look-and-feel. Message thread only. */
    static juce::Typeface::Ptr getRobotoTypeface();

    void timerCallback (int timerID) override;
    void usbDeviceChanged (int changeCode) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void comboBoxChanged (juce::ComboBox* comboBoxThatHasChanged) override;
    void buttonClicked (juce::Button* buttonThatWasClicked) override;

    //==============================================================================
    bool isJobRunning() const noexcept { return jobRunning.load(); }

    /** Refuses every job from now on, asks a running job to stop after its current step and waits until
        its thread has ended. The application calls it before it takes the USB manager down. */
    void finishJobsForShutdown();

    void setControlsEnabled (bool shouldBeEnabled);
    int refreshDeviceList (juce::Array<juce::UsbDeviceInfo> enumeratedDevices);
    void readDeviceListIfWanted();
    void applyDeviceList();
    int selectDevice (int index);
    void queryDevice (int index);
    int findSelectedDeviceIndex();
    void handleConfirmResult (int result);

    static void writeConfirmCallback (int result, MainComponent* component);
    static void dropConfirmCallback (int result, MainComponent* component);

    void runExportJob();
    void runImportJob();

    //==============================================================================
    /** Bits of eventFlags: set by the device listener and the jobs, taken by the poll timer. */
    enum EventFlag : juce::uint32
    {
        listChangedFlag = 0x01,
        arrivalFlag = 0x02,
        removalFlag = 0x04,
        disableFlag = 0x08,
        enableFlag = 0x10
    };

    enum TimerId
    {
        pollTimer = 0,
        focusTimer = 1
    };

    static constexpr juce::uint16 pedalVendorId = 0x9002;
    static constexpr juce::uint16 pedalProductId = 0x0084;

    static constexpr int pollIntervalMs = 33;
    static constexpr int focusDelayMs = 1000;

    /** The value of progress that means there is nothing new to show. */
    static constexpr float noNewProgress = -2.0f;

protected:
    //==============================================================================
    /** The native save dialog of the export command; returns File() when the user cancels. */
    virtual juce::File chooseFileToExport();

    /** The native open dialog of the import command; returns File() when the user cancels. */
    virtual juce::File chooseFileToImport();

    /** Starts a job on a thread of its own unless one is running, a dialog is open or the program is
        quitting; returns false when it did not start. */
    bool startJob (void (MainComponent::*job)(), int slot, const juce::String& path);

    /** Makes the thread a job runs on; throws std::system_error when the system cannot make one. */
    virtual std::thread launchJobThread (std::function<void()> job);

    /** True while a job runs, a question or file dialog is open, or the program is quitting: no command
        may then ask anything or start anything. Message thread. */
    bool isBusyOrQuitting() const;

    /** True once the program has been asked to quit. */
    bool isQuitRequested() const;

    //==============================================================================
    std::atomic<bool> jobRunning { false };
    juce::ZelkLibUSBManager* usbManager = nullptr;
    juce::Array<juce::UsbDeviceInfo> deviceList;
    juce::String selectedIdentifier;
    WavInfo wavInfo;
    int phraseIndex = -1;
    juce::String transferPath;
    juce::String audioWildcard;
    juce::String statusText;
    std::atomic<juce::uint32> eventFlags { removalFlag };
    std::atomic<float> progress { 0.0f };
    juce::String connectionText;
    juce::Component::SafePointer<juce::DialogWindow> confirmWindow;
    juce::String droppedPath;
    juce::Typeface::Ptr robotoTypeface;
    juce::Font robotoFont;
    juce::CriticalSection stateLock;

    /** Set when a query had to wait for a running job; the poll runs it once the job has ended. */
    bool queryDeferred = false;

    /** The query's exchange runs here; the poll applies its answer. */
    DeviceQueryWorker queryWorker;

    /** Why the device list is to be read: the poll handles each reason with the list that comes back,
        in this order, as it would with a list read on the spot. */
    enum ListingReason : juce::uint32
    {
        setUpReason = 1,
        removalReason = 2,
        arrivalReason = 4,
        refreshReason = 8
    };

    /** Reasons that no reading has been asked for yet, and those of the reading that runs. */
    juce::uint32 wantedListingReasons = 0;
    juce::uint32 runningListingReasons = 0;

    /** The device list is read here; the poll applies it. */
    DeviceListReader listReader;

    /** The query whose answer the window waits for; an answer with another id is out of date. */
    int latestQueryId = 0;

    /** Set from asking for a query until its answer has been applied or made out of date. */
    bool queryOutstanding = false;

    /** The device that query asks, and the number of device notifications heard when it was asked. */
    juce::String queriedIdentifier;
    int queryChangeCount = 0;
    int deviceChangeCount = 0;

    /** The background artwork, decoded on a thread of its own while the window is made; the first paint
        takes it (waiting only for what is left of the decoding). */
    std::future<juce::Image> pendingBackground;

    /** Set by the poll that starts the USB manager and asks for the first device list, the first after
        the window's first frame: that frame waits for no USB device. */
    bool connectionSetUp = false;

    /** Set once the first frame has been drawn. A window that is never drawn (one started minimised)
        still sets up its connection after a few polls. */
    bool firstFrameShown = false;
    int pollsWithoutFirstFrame = 0;
    static constexpr int pollsBeforeSetUpWithoutFrame = 10;

    /** Set while a question window or a file dialog of a command is open. The file dialogs may be other
        programs that leave this window working, so this, not modality, keeps a second command out.
        Message thread only. */
    bool dialogOpen = false;

    /** Set once the program shuts down: no job starts, and a running one stops after its current step. */
    std::atomic<bool> shuttingDown { false };

    /** The thread of the last job started; joined before the next one starts and at shutdown, so that the
        component never goes away under a job. Message thread only. */
    std::thread jobThread;

    /** Set while the controls are off because another window runs the program's one job. */
    bool controlsHeldForAnotherJob = false;

    /** True while the status line says that a plugged-in pedal may not be opened. */
    bool accessHintShown = false;

    //==============================================================================
    std::unique_ptr<juce::ImageComponent> backgroundImage;
    std::unique_ptr<juce::Label> connectionLabel;
    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<juce::ComboBox> deviceCombo;
    std::unique_ptr<juce::TextButton> refreshButton;
    std::unique_ptr<juce::Label> wavListLabel;
    std::unique_ptr<juce::ComboBox> phraseCombo;
    std::unique_ptr<juce::Label> devListLabel;
    std::unique_ptr<juce::TextButton> writeButton;
    std::unique_ptr<juce::TextButton> readButton;
    std::unique_ptr<juce::ProgressLabel> progressLabel;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::TextButtonWithIcon> exportButton;
    std::unique_ptr<juce::TextButtonWithIcon> importButton;

    //==============================================================================
    /** Posts a status text for the poll timer to show. Any thread. */
    void postStatus (const juce::String& text);

    /** Sets and clears flag bits in one atomic step. Any thread. */
    void changeEventFlags (juce::uint32 flagsToSet, juce::uint32 flagsToClear) noexcept;

    /** Takes and clears the given flag bits in one atomic step; returns those of them that were set. */
    juce::uint32 takeEventFlags (juce::uint32 flagsToTake) noexcept;

    /** Shows a job's warning box the way every job failure is shown. Any thread. */
    void showJobErrorBox (const juce::String& title, const juce::String& message);

    /** The chosen device's list entry, copied under the lock, or an empty entry that opens nothing. */
    juce::UsbDeviceInfo copySelectedDevice();

    void storeWavInfo (const WavInfo& newInfo);

private:
    void createChildren();
    void poll();
    void showBackground();
    void applyQueryResult();
    void requeryAfterRefresh (int index);
    void updateAccessHint();
    void holdControlsForAnotherWindowsJob();
    void chooseFileAndImport();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
