#include "UiTestFixture.h"

#include "app/LibUSB_ForZELKApplication.h"
#include "transfer/PhraseTransfer.h"
#include "ui/AudioFixtures.h"

#include <chrono>
#include <thread>

namespace
{
/** Reaches what the application's own main component keeps to itself, as the commands would. */
struct MainComponentAccess final : public MainComponent
{
    static bool startTransfer (MainComponent& component, bool isImport, const juce::File& file)
    {
        return (component.*(&MainComponentAccess::startJob)) (isImport ? &MainComponent::runImportJob : &MainComponent::runExportJob,
                                                              0,
                                                              file.getFullPathName());
    }

    static juce::String getConnectionText (MainComponent& component)
    {
        return (component.*(&MainComponentAccess::connectionLabel))->getText();
    }
};

class ApplicationQuitTest : public UiTestFixture
{
protected:
    const std::vector<std::uint8_t> phrase = makePhraseBytes (8 * 4096, 11);

    void shutDownDuringJob (bool isImport);
};

//==============================================================================
// Once quit, this process's message loop never runs again: the test runs in a process of its own.
TEST_F (ApplicationQuitTest, NoJobStartsOnceQuitIsRequestedWhileTheSaveDialogIsOpen)
{
    LibUSB_ForZELKApplication application;

    auto& pedal = addPedal();
    pedal.setSlot (0, phrase);
    auto& component = createConnectedWindow();
    pedal.clearRecord();

    // The user quits from the desktop while the save dialog is open, then answers the dialog.
    const auto destination = getTestFolder().getChildFile ("exported.wav");
    component.exportDialogAnswer = destination;
    component.whileFileDialogOpen = []
    {
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
    };

    component.getExportButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getNumExportDialogs() == 1;
                            }));
    EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());

    EXPECT_FALSE (component.isJobRunning());
    EXPECT_EQ (component.getNumJobThreadsStarted(), 0);

    // A job would have reached the pedal by now; nothing may.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_TRUE (pedal.getRecord (false).commands.empty());
    EXPECT_FALSE (destination.exists());
}

//==============================================================================
/** Starts Wavelift, starts an export or an import against a pedal slow in its data phase, shuts the
    application down while it runs, and checks what the job and the pedal are left with. */
void ApplicationQuitTest::shutDownDuringJob (bool isImport)
{
    LibUSB_ForZELKApplication application;

    auto& pedal = addPedal();
    const auto& oldPhrase = phrase;
    pedal.setSlot (0, oldPhrase);

    PedalDataPhaseFault slowBlocks;
    slowBlocks.delayPerBlockMs = 150;
    pedal.setDataPhaseFault (isImport ? PedalDataDirection::fromHost : PedalDataDirection::toHost, slowBlocks);

    application.initialise ({});
    auto* window = application.getMainWindow();
    ASSERT_NE (window, nullptr);
    auto& content = *window->getMainComponent();

    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return MainComponentAccess::getConnectionText (content) == "Pedal is connected";
                            }));
    pumpFor (150);
    pedal.clearRecord();

    const auto file = getTestFolder().getChildFile (isImport ? "take.wav" : "exported.wav");

    if (isImport)
    {
        const auto bytes = AudioFixtures::makeWavBytes (44100, 2, 16, 8 * 4096);
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    ASSERT_TRUE (MainComponentAccess::startTransfer (content, isImport, file));
    ASSERT_TRUE (pedal.waitUntil ([isImport] (const PedalRecord& record)
                                  {
                                      return isImport ? ! record.sendPhases.empty() && record.sendPhases[0].bytesReceived > 0
                                                      : ! record.readPhases.empty();
                                  },
                                  std::chrono::milliseconds (defaultTimeoutMs)));

    // The framework shuts the application down as soon as its loop ends, whether or not a job runs.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    application.shutdown();
    const auto waitedMs = juce::Time::getMillisecondCounterHiRes() - started;
    std::cout << "[ shutdown ] waited " << waitedMs << " ms for the running " << (isImport ? "import" : "export") << std::endl;

    // The job stopped after its current block and ended before the window and the USB manager went:
    // nothing talks to the pedal any more, it is closed again (the pedal hears of the close a little
    // later), and the unfinished phrase left no file behind.
    const auto transfersAtShutdown = pedal.getRecord (false).transfers.size();
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    EXPECT_EQ (pedal.getRecord (false).transfers.size(), transfersAtShutdown);
    EXPECT_TRUE (pedal.waitUntil ([] (const PedalRecord& record)
                                  {
                                      return record.opens == 1 && record.closes == 1;
                                  },
                                  std::chrono::milliseconds (defaultTimeoutMs)));
    EXPECT_EQ (application.getMainWindow(), nullptr);

    // The stop left the pedal ready for the next program: an export read the rest of its phrase out, an
    // import reset the pedal's port, whose slot kept its old phrase.
    const auto record = pedal.getRecord (false);

    if (isImport)
    {
        EXPECT_EQ (record.resets, 1);
        ASSERT_EQ (record.sendPhases.size(), 1u);
        EXPECT_FALSE (record.sendPhases[0].complete);
        EXPECT_EQ (pedal.getSlot (0), oldPhrase);
    }
    else
    {
        EXPECT_FALSE (file.exists());
        ASSERT_EQ (record.readPhases.size(), 1u);
        EXPECT_EQ (record.readPhases[0].bytesDelivered, (std::uint32_t) oldPhrase.size());
    }

    libusb_context* context = nullptr;
    ASSERT_EQ (libusb_init (&context), 0);
    juce::UsbDeviceInfo entry;
    entry.vendorId = 0x9002;
    entry.productId = 0x0084;
    entry.busNumber = 1;
    entry.deviceAddress = 5;
    TransferReport silentReport;
    WavInfo format;
    EXPECT_TRUE (PhraseTransfer::readFormat ({ context, entry }, format, silentReport).succeeded());
    EXPECT_EQ (pedal.getRecord (false).resets, isImport ? 1 : 0) << "the pedal answered without another reset";
    libusb_exit (context);
}

TEST_F (ApplicationQuitTest, ShutdownWaitsForTheRunningExportWhichLeavesThePedalReady)
{
    shutDownDuringJob (false);
}

TEST_F (ApplicationQuitTest, ShutdownWaitsForTheRunningImportWhichLeavesThePedalReady)
{
    shutDownDuringJob (true);
}
} // namespace
