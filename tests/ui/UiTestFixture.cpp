#include "UiTestFixture.h"

#include "common/DisplayRequirement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <stdlib.h>
#include <string>

namespace
{
//==============================================================================
/** The process's one virtual bus. It must exist before the first libusb_init, which the first main
    component makes: an environment registered while the program starts is set up before the JUCE one
    that the shared test main adds. */
class VirtualBusEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Imports decode into files of their own in the user's private cache folder; a cache folder of
        // this process's own lets the tests see what the imports left there, and keeps the user's own
        // out of it. Set before any other thread starts, since the environment is not safe to change
        // under a reader.
        char folderTemplate[] = "/tmp/wavelift-ui-cache-XXXXXX";

        if (::mkdtemp (folderTemplate) != nullptr)
        {
            cacheFolder = folderTemplate;
            ::setenv ("XDG_CACHE_HOME", folderTemplate, 1);
        }

        if (VirtualPedalTestbed::isPreloadActive())
            testbed = std::make_unique<VirtualPedalTestbed>();
    }

    void TearDown() override
    {
        testbed.reset();

        if (cacheFolder.isNotEmpty())
            juce::File (cacheFolder).deleteRecursively();
    }

    static VirtualPedalTestbed* getTestbed() noexcept { return testbed.get(); }

private:
    static std::unique_ptr<VirtualPedalTestbed> testbed;
    juce::String cacheFolder;
};

std::unique_ptr<VirtualPedalTestbed> VirtualBusEnvironment::testbed;

[[maybe_unused]] auto* const virtualBusEnvironment = ::testing::AddGlobalTestEnvironment (new VirtualBusEnvironment());

/** The message boxes the jobs raise are JUCE's own alert windows: each as the user sees it. */
UiTestFixture::MessageBox describe (const juce::AlertWindow& alert)
{
    return { alert.getName(), getAlertText (alert) };
}
} // namespace

//==============================================================================
void UiTestFixture::SetUp()
{
    // The window's message boxes and dialogs are real windows.
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    bus = VirtualBusEnvironment::getTestbed();
    ASSERT_NE (bus, nullptr) << "the window's tests need the virtual pedal: run them as 'umockdev-wrapper wavelift_ui_tests'";

    // Made in one step, so that test programs running side by side never share a folder.
    auto folderTemplate = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavelift-ui-test-XXXXXX").getFullPathName().toStdString();
    ASSERT_NE (::mkdtemp (folderTemplate.data()), nullptr) << "could not make a folder for the test";
    testFolder = juce::File (folderTemplate);
}

void UiTestFixture::TearDown()
{
    if (window != nullptr)
    {
        EXPECT_TRUE (waitForJobToEnd (70000)) << "a job was still running at the end of the test";
        closeMessageBoxes();

        for (auto* title : { "Export to device", "Write to device" })
            if (auto* dialog = findDialogWindow (title))
                dialog->exitModalState (0);

        pumpFor (20);
        window.reset();
    }

    // Boxes a job raised after the last look must not reach the next test.
    pumpFor (20);
    closeMessageBoxes();
    pumpFor (20);

    if (bus != nullptr)
        for (auto* pedal : pedals)
            bus->removePedal (*pedal);

    pedals.clear();

    if (testFolder.exists())
        testFolder.deleteRecursively();
}

//==============================================================================
VirtualPedal& UiTestFixture::addPedal (const PedalWavInfo& wavInfo, int deviceAddress, bool plugged)
{
    PedalDeviceConfig config;
    config.busNumber = 1;
    config.deviceAddress = deviceAddress;
    config.serialNumber = "VP" + std::to_string (deviceAddress);

    auto& pedal = bus->addPedal (config, false);
    pedals.push_back (&pedal);
    pedal.setWavInfo (wavInfo);

    if (plugged)
        pedal.plug();

    return pedal;
}

juce::String UiTestFixture::getIdentifier (int deviceAddress)
{
    return juce::String::formatted ("%04X %04X %02X %02X", 0x9002, 0x0084, 1, deviceAddress);
}

TestMainComponent& UiTestFixture::createWindow()
{
    window = std::make_unique<TestMainComponent>();
    return *window;
}

TestMainComponent& UiTestFixture::createConnectedWindow()
{
    const auto started = juce::Time::getMillisecondCounter();
    auto& component = createWindow();
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.areCommandButtonsEnabled();
                            }));
    std::printf ("[  latency ] the window showed the pedal as connected after %u ms\n", juce::Time::getMillisecondCounter() - started);

    // The first poll re-reads the list and queries once more; let that settle before a test starts.
    pumpFor (150);
    return component;
}

//==============================================================================
bool UiTestFixture::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto started = juce::Time::getMillisecondCounter();
    const auto deadline = started + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    if (const auto waited = juce::Time::getMillisecondCounter() - started; waited > 1000)
        std::printf ("[  latency ] a condition came true after %u ms\n", waited);

    return true;
}

void UiTestFixture::pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool UiTestFixture::waitForJobToEnd (int timeoutMs)
{
    return window == nullptr || pumpUntil ([this]
                                           {
                                               return ! window->isJobRunning();
                                           },
                                           timeoutMs);
}

//==============================================================================
std::vector<UiTestFixture::MessageBox> UiTestFixture::getOpenMessageBoxes()
{
    std::vector<MessageBox> boxes;

    for (auto* alert : findAlertWindows())
        boxes.push_back (describe (*alert));

    return boxes;
}

std::optional<UiTestFixture::MessageBox> UiTestFixture::waitForMessageBox (int timeoutMs)
{
    if (! pumpUntil ([]
                     {
                         return ! findAlertWindows().empty();
                     },
                     timeoutMs))
        return std::nullopt;

    auto* alert = findAlertWindows().front();
    const auto box = describe (*alert);
    alert->exitModalState (0);
    pumpFor (10);
    return box;
}

int UiTestFixture::closeMessageBoxes()
{
    const auto alerts = findAlertWindows();

    for (auto* alert : alerts)
        alert->exitModalState (0);

    if (! alerts.empty())
        pumpFor (10);

    return (int) alerts.size();
}

//==============================================================================
std::vector<std::uint8_t> UiTestFixture::makePhraseBytes (size_t numBytes, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    std::vector<std::uint8_t> bytes (numBytes);

    for (auto& byte : bytes)
        byte = (std::uint8_t) generator();

    return bytes;
}

void UiTestFixture::expectProgressOfThreeBlocks (const juce::StringArray& shownTexts)
{
    const std::vector<float> steps { 0.0f, 40.96f, 81.92f, 100.0f };
    std::vector<float> shown;

    for (const auto& text : shownTexts)
    {
        const auto value = text.getFloatValue();
        const auto step = std::find_if (steps.begin(), steps.end(), [value] (float s)
                                        {
                                            return std::abs (s - value) < 0.001f;
                                        });
        EXPECT_NE (step, steps.end()) << "unexpected progress " << text;
        shown.push_back (value);
    }

    const auto shownAsText = shownTexts.joinIntoString (" ");
    ASSERT_GE (shown.size(), 3u) << shownAsText;
    EXPECT_TRUE (std::is_sorted (shown.begin(), shown.end())) << shownAsText;
    EXPECT_FLOAT_EQ (shown[0], 0.0f) << shownAsText;
    EXPECT_FLOAT_EQ (shown[1], 40.96f) << shownAsText;
    EXPECT_EQ (shownTexts[shownTexts.size() - 1], "100.000000");
}

void UiTestFixture::writeFileBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}
