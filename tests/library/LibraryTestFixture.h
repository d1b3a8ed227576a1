#pragma once

#include "common/FileBytes.h"
#include "common/ModalWindows.h"
#include "library/LibraryComponent.h"

#include <pedal/VirtualPedalTestbed.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

//==============================================================================
/**
    The library component with its state opened up for the tests, and its file dialogs and drags
    answered by the test instead of a person.
*/
class TestLibraryComponent final : public LibraryComponent
{
public:
    explicit TestLibraryComponent (juce::PropertiesFile& settingsToUse)
        : LibraryComponent (settingsToUse)
    {
    }

    juce::File exportFileAnswer;
    juce::File folderAnswer;
    juce::File importFileAnswer;
    juce::StringArray draggedFiles;
    int numFileDialogs = 0;

    juce::String getConnectionText() const { return connectionLabel->getText(); }
    juce::String getFormatText() const { return formatLabel->getText(); }
    juce::String getStatusText() const { return statusLabel->getText(); }
    bool isPedalChooserShown() const { return pedalChooser->isVisible(); }
    juce::ComboBox& getPedalChooser() { return *pedalChooser; }
    juce::ListBox& getSlotList() { return *slotList; }

    int getNumSlotRows() const { return rows.size(); }

    /** True while a job's status or rows wait for the next poll. */
    bool hasPendingPosts()
    {
        const juce::ScopedLock lock (stateLock);
        return statusText.isNotEmpty() || ! pendingSlotUpdates.isEmpty();
    }
    juce::String describeRow (int row);
    const SlotSummary& getSummary (int row) const { return rows.getReference (row).summary; }
    juce::File getCachedPhrase (juce::uint32 slot) const { return phraseCache.getFile (slot); }

protected:
    juce::File chooseExportFile (const juce::File&) override
    {
        ++numFileDialogs;
        return exportFileAnswer;
    }

    juce::File chooseFolder (const juce::String&) override
    {
        ++numFileDialogs;
        return folderAnswer;
    }

    juce::File chooseImportFile() override
    {
        ++numFileDialogs;
        return importFileAnswer;
    }

    void startExternalDrag (const juce::StringArray& files) override { draggedFiles = files; }
};

//==============================================================================
/**
    A library component on the desktop, talking through the real libusb to virtual pedals on the
    process's one bus, with its snapshots, cache and settings in folders of the test's own.
*/
class LibraryTestFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** A pedal at bus 1 and this address, with phrases in the given slots. */
    VirtualPedal& addPedal (const PedalWavInfo& wavInfo = {}, int deviceAddress = 5);

    /** Creates the component on the desktop and waits until it shows the pedal's slots. */
    TestLibraryComponent& createConnectedLibrary();
    TestLibraryComponent& createLibrary();

    /** Runs the message loop until the condition holds; false after the timeout. */
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 30000);
    static void pumpFor (int milliseconds);
    bool waitForJobToEnd();

    /** Reads every slot and waits for the job's end. */
    void readAllSlots();

    /** Waits for the open question or message window with this title; null when none came. */
    static juce::AlertWindow* waitForAlertWindow (const juce::String& title);

    /** Lets the boxes a job posted open, then closes every one of them. */
    static void closeMessageBoxes();

    /** Presses a key in the window as the keyboard would: to the focused component, then up its parents. */
    static void pressKey (juce::Component& window, const juce::KeyPress& key);

    /** A 44.1 kHz 16-bit stereo WAV file's bytes, of this many frames. */
    static std::vector<std::uint8_t> makePhrase (int numFrames);
    juce::File writeFile (const juce::String& name, const std::vector<std::uint8_t>& bytes) const;

    SnapshotStore getSnapshotStore (int deviceAddress = 5) const;

    VirtualPedalTestbed* bus = nullptr;
    juce::File testFolder;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<TestLibraryComponent> library;
    std::vector<VirtualPedal*> pedals;
};
