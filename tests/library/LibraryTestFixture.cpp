/*
 * Gives the library's tests one virtual USB bus for the process, and a new folder, settings file
 * and set of pedals for each test. The global environment sets the cache and data folders and
 * makes the bus before the first test; SetUp borrows the bus, the helpers plug pedals in and build
 * the component, and TearDown takes it apart from the top down. The tests run on the message
 * thread, so waiting means running the message loop in short turns; a plain sleep would hold back
 * the component's timers and posts.
 */
#include "LibraryTestFixture.h"

#include "common/DisplayRequirement.h"
#include "ui/AudioFixtures.h"

#include <stdlib.h>

namespace
{
//==============================================================================
/** The process's one virtual bus, made before the first libusb_init, and folders of its own for the
    snapshots and the private cache, set before any other thread starts reading the environment. */
class LibraryEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place with the name it made.
        char folderTemplate[] = "/tmp/wavelift-library-env-XXXXXX";

        if (::mkdtemp (folderTemplate) != nullptr)
        {
            folder = juce::File (folderTemplate);
            ::setenv ("XDG_CACHE_HOME", folder.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
            ::setenv ("XDG_DATA_HOME", folder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        }

        // Without the preload the bus stays null, and the fixture's SetUp then fails with the
        // command to run instead.
        if (VirtualPedalTestbed::isPreloadActive())
            testbed = std::make_unique<VirtualPedalTestbed>();
    }

    void TearDown() override
    {
        testbed.reset();
        folder.deleteRecursively();
    }

    static VirtualPedalTestbed* getTestbed() noexcept { return testbed.get(); }
    static juce::File getFolder() { return folder; }

private:
    static std::unique_ptr<VirtualPedalTestbed> testbed;
    static juce::File folder;
};

std::unique_ptr<VirtualPedalTestbed> LibraryEnvironment::testbed;
juce::File LibraryEnvironment::folder;

// Registered while static objects are built, so before main runs the tests. GoogleTest owns the
// object and deletes it.
[[maybe_unused]] auto* const libraryEnvironment = ::testing::AddGlobalTestEnvironment (new LibraryEnvironment());
} // namespace

//==============================================================================
juce::String TestLibraryComponent::describeRow (int row)
{
    // Rows without a component, such as those out of view, give an empty string.
    if (auto* component = dynamic_cast<SlotRowComponent*> (slotList->getComponentForRowNumber (row)))
        return component->describe();

    return {};
}

//==============================================================================
void LibraryTestFixture::SetUp()
{
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    bus = LibraryEnvironment::getTestbed();
    ASSERT_NE (bus, nullptr) << "the library's tests need the virtual pedal: run them as 'umockdev-wrapper wavelift_library_tests'";

    auto folderTemplate = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavelift-library-test-XXXXXX").getFullPathName().toStdString();
    ASSERT_NE (::mkdtemp (folderTemplate.data()), nullptr);
    testFolder = juce::File (folderTemplate);

    settings = std::make_unique<juce::PropertiesFile> (testFolder.getChildFile ("test.settings"), juce::PropertiesFile::Options());
}

void LibraryTestFixture::TearDown()
{
    // GoogleTest calls TearDown even when SetUp was skipped or failed, and some tests never fill
    // this member, so it can be null.
    if (library != nullptr)
    {
        // An expectation, not an assertion: a job that hangs is reported, but the clean-up below
        // still runs.
        EXPECT_TRUE (waitForJobToEnd()) << "a job was still running at the end of the test";

        // Closing one box can bring up the next, so the loop runs between attempts to let it
        // appear.
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            if (auto* modal = juce::Component::getCurrentlyModalComponent())
                modal->exitModalState (0);

            pumpFor (10);
        }

        // The component holds a reference to the settings and talks to the pedals, so it goes
        // before both.
        library.reset();
    }

    pumpFor (20);

    for (auto* pedal : pedals)
        bus->removePedal (*pedal);

    pedals.clear();
    settings.reset();
    testFolder.deleteRecursively();
    // The snapshot root is shared by the process's tests; what is left in it would show up in the
    // next one.
    SnapshotStore::getDefaultRoot().deleteRecursively();
}

VirtualPedal& LibraryTestFixture::addPedal (const PedalWavInfo& wavInfo, int deviceAddress)
{
    PedalDeviceConfig config;
    config.busNumber = 1;
    config.deviceAddress = deviceAddress;
    // Address 5 gives the serial number VP5. getSnapshotStore builds the same text to find a
    // pedal's snapshots, so the two must change together.
    config.serialNumber = "VP" + std::to_string (deviceAddress);

    auto& pedal = bus->addPedal (config, false);
    pedals.push_back (&pedal);
    // The format is set before the plug, so that the component's first question already gets the
    // right answer.
    pedal.setWavInfo (wavInfo);
    pedal.plug();
    return pedal;
}

TestLibraryComponent& LibraryTestFixture::createLibrary()
{
    library = std::make_unique<TestLibraryComponent> (*settings);
    // Being on the desktop gives the component the native peer that pressKey needs.
    library->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    library->setVisible (true);
    return *library;
}

TestLibraryComponent& LibraryTestFixture::createConnectedLibrary()
{
    auto& component = createLibrary();
    // After a timeout the reference is still returned, with the failure recorded.
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.getNumSlotRows() > 0
                                       && component.isCommandAvailable (LibraryComponent::Command::readAll);
                            }));
    return component;
}

bool LibraryTestFixture::pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // The condition is tested before the loop first runs, so one that already holds returns at
    // once and delivers no messages.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void LibraryTestFixture::pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool LibraryTestFixture::waitForJobToEnd()
{
    // A poll after the job's end moves its last posts into the window.
    const auto ended = pumpUntil ([this]
                                  {
                                      // A job can be over while its last status or rows still wait
                                      // for the poll, so both must be done.
                                      return ! library->isJobRunning() && ! library->hasPendingPosts();
                                  },
                                  60000);
    pumpFor (3 * LibraryComponent::pollIntervalMs);
    return ended;
}

void LibraryTestFixture::readAllSlots()
{
    // A failed assertion leaves just this helper; the test that called it goes on.
    ASSERT_TRUE (library->invokeCommand (LibraryComponent::Command::readAll));
    ASSERT_TRUE (waitForJobToEnd());
}

juce::AlertWindow* LibraryTestFixture::waitForAlertWindow (const juce::String& title)
{
    juce::AlertWindow* found = nullptr;
    // The result can be ignored: after a timeout the pointer is still null.
    pumpUntil ([&]
               {
                   return (found = findAlertWindow (title)) != nullptr;
               },
               10000);
    return found;
}

void LibraryTestFixture::closeMessageBoxes()
{
    pumpFor (50);

    // A box told to exit no longer counts as the current modal one, so each round reaches the box
    // beneath it, up to ten. The pump afterwards lets their callbacks run.
    for (int attempt = 0; attempt < 10; ++attempt)
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);

    pumpFor (20);
}

void LibraryTestFixture::pressKey (juce::Component& window, const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (key);
    pumpFor (20);
}

std::vector<std::uint8_t> LibraryTestFixture::makePhrase (int numFrames)
{
    // A 44-byte header and 4 bytes a frame: 11025 frames make 44144 bytes.
    return AudioFixtures::makeWavBytes (44100, 2, 16, 44 + (size_t) numFrames * 4);
}

juce::File LibraryTestFixture::writeFile (const juce::String& name, const std::vector<std::uint8_t>& bytes) const
{
    const auto file = testFolder.getChildFile (name);
    // The name may hold a subfolder, which is created here.
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

SnapshotStore LibraryTestFixture::getSnapshotStore (int deviceAddress) const
{
    return SnapshotStore (SnapshotStore::getDefaultRoot(), "VP" + juce::String (deviceAddress));
}
