#pragma once

#include "ui/MainComponent.h"

#include <atomic>
#include <functional>
#include <thread>

//==============================================================================
/**
    The main component with its state opened up for the tests, and its two file dialogs answered by the
    test instead of a person.

    It also keeps what the window really showed: every progress and status text that the poll timer put
    into its labels, and, while a watch runs, every status text a job posted (sampled on a thread of its
    own, so texts that the poll never shows because a later one replaced them are seen too).
*/
class TestMainComponent final : public MainComponent
{
public:
    TestMainComponent();
    ~TestMainComponent() override;

    //==============================================================================
    /** What the save and open dialogs answer; File() is a cancelled dialog. */
    juce::File exportDialogAnswer;
    juce::File importDialogAnswer;

    int getNumExportDialogs() const noexcept { return numExportDialogs; }
    int getNumImportDialogs() const noexcept { return numImportDialogs; }

    /** Runs once inside the next save or open dialog, before it answers: what a user does to the window
        while a native dialog, a program of its own, leaves the window working. */
    std::function<void()> whileFileDialogOpen;

    //==============================================================================
    /** When set, making a job's thread fails as it does when the system has no threads left. */
    bool failToStartThreads = false;

    int getNumJobThreadsStarted() const noexcept { return numJobThreadsStarted; }

    //==============================================================================
    juce::String getConnectionText() const { return connectionLabel->getText(); }
    juce::String getStatusText() const { return statusLabel->getText(); }
    juce::String getProgressText() const { return progressLabel->getText(); }

    bool areCommandButtonsEnabled() const { return exportButton->isEnabled() && importButton->isEnabled(); }
    bool areCommandButtonsDisabled() const { return ! exportButton->isEnabled() && ! importButton->isEnabled(); }

    juce::Button& getExportButton() noexcept { return *exportButton; }
    juce::Button& getImportButton() noexcept { return *importButton; }

    juce::StringArray getPhraseItems() const;
    int getSelectedPhraseIndex() const { return phraseCombo->getSelectedItemIndex(); }

    juce::String getSelectedIdentifier();
    WavInfo getWavInfo();
    int getNumListedDevices();

    //==============================================================================
    /** Starts a job exactly as the commands do, once their dialogs are through. */
    bool startExport (int slot, const juce::File& destination);
    bool startImport (int slot, const juce::File& source);

    //==============================================================================
    /** The texts the poll put into the labels, each change once, oldest first. */
    juce::StringArray getShownProgressTexts() const;
    juce::StringArray getShownStatusTexts() const;
    void forgetShownTexts();

    /** Samples statusText on a thread of its own until stopWatchingPostedStatus; returns what was posted,
        each change once, oldest first. */
    void startWatchingPostedStatus();
    juce::StringArray stopWatchingPostedStatus();

    void timerCallback (int timerID) override;

protected:
    juce::File chooseFileToExport() override;
    juce::File chooseFileToImport() override;
    std::thread launchJobThread (std::function<void()> job) override;

private:
    void runWhileFileDialogOpen();

    int numExportDialogs = 0;
    int numImportDialogs = 0;
    int numJobThreadsStarted = 0;

    juce::StringArray shownProgressTexts;
    juce::StringArray shownStatusTexts;

    std::atomic<bool> watchingStatus { false };
    std::thread statusWatcher;
    juce::StringArray postedStatusTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestMainComponent)
};
