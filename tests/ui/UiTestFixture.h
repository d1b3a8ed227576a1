#pragma once

#include "TestMainComponent.h"
#include "common/FileBytes.h"
#include "common/ModalWindows.h"

#include <pedal/VirtualPedalTestbed.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

//==============================================================================
/**
    A main component in the test process, talking through the real libusb to virtual pedals on the
    process's one virtual bus.

    Runs the message loop while it waits, reads the message boxes that the program really raises, and
    cleans up after each test: it waits for a running job to end (the component must outlive its job),
    closes every box and dialog, deletes the component and takes the pedals off the bus.
*/
class UiTestFixture : public ::testing::Test
{
public:
    //==============================================================================
    /** A message box as the user sees it. */
    struct MessageBox
    {
        juce::String title;
        juce::String message;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    //==============================================================================
    /** A pedal at bus 1 and this address, with this WavInfo; plugged unless told otherwise. */
    VirtualPedal& addPedal (const PedalWavInfo& wavInfo = {}, int deviceAddress = 5, bool plugged = true);

    /** The identifier the window gives the pedal at bus 1 and this address. */
    static juce::String getIdentifier (int deviceAddress);

    /** Creates the window's component; with a pedal attached it is connected once the first poll is done. */
    TestMainComponent& createWindow();

    /** Creates the window and waits until it shows the pedal as connected; logs how long that took. */
    TestMainComponent& createConnectedWindow();

    //==============================================================================
    /** Runs the message loop until the condition holds; false when it still does not after the timeout.
        The timeout only stops a test that would otherwise hang: a loaded machine may take seconds to
        answer. A wait longer than a second is logged with its length. */
    static bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = defaultTimeoutMs);

    /** Runs the message loop for this long. */
    static void pumpFor (int milliseconds);

    /** Runs the message loop until the running job (if any) has ended. */
    bool waitForJobToEnd (int timeoutMs = defaultTimeoutMs);

    //==============================================================================
    /** The message boxes open now, in no particular order. */
    static std::vector<MessageBox> getOpenMessageBoxes();

    /** Waits for a message box, closes it and returns it; nothing if none came within the timeout. */
    std::optional<MessageBox> waitForMessageBox (int timeoutMs = defaultTimeoutMs);

    /** Closes every open message box; returns how many there were. */
    static int closeMessageBoxes();

    //==============================================================================
    /** A fresh folder for this test's files, deleted after it. */
    juce::File getTestFolder() const { return testFolder; }

    /** Bytes that repeat no pattern a short-circuit could hide. */
    static std::vector<std::uint8_t> makePhraseBytes (size_t numBytes, std::uint32_t seed = 1);

    /** Checks the progress texts the window showed for a 10000-byte phrase moved in 4096-byte blocks:
        0, 40.96 and 81.92 after the blocks, then 100. The value after the last block is replaced by 100
        at once, so a poll rarely sees it; the others stay up while the next block moves. */
    static void expectProgressOfThreeBlocks (const juce::StringArray& shownTexts);

    static void writeFileBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes);

    static constexpr int defaultTimeoutMs = 30000;

    VirtualPedalTestbed* bus = nullptr;
    std::unique_ptr<TestMainComponent> window;

private:
    juce::File testFolder;
    std::vector<VirtualPedal*> pedals;
};
