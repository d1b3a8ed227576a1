#include "TransferTestBus.h"

#include "transfer/TemporaryPhraseFile.h"

#include <stdlib.h>

namespace
{
/** A cache folder of this process's own: imports decode into it, the tests see everything they left
    there, and the user's own cache stays out of it. Set while the program starts, before any other
    thread could read the environment. */
class PrivateCacheEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // mkdtemp writes the final name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char folderTemplate[] = "/tmp/wavelift-transfer-cache-XXXXXX";

        // When no folder can be made, cacheFolder stays empty, the environment variable keeps its
        // value and TearDown deletes nothing.
        if (::mkdtemp (folderTemplate) != nullptr)
        {
            cacheFolder = folderTemplate;
            ::setenv ("XDG_CACHE_HOME", folderTemplate, 1);
        }
    }

    void TearDown() override
    {
        if (cacheFolder.isNotEmpty())
            juce::File (cacheFolder).deleteRecursively();
    }

private:
    juce::String cacheFolder;
};

// googletest owns the environment and deletes it. The variable exists only so that the
// registration runs during static initialisation.
[[maybe_unused]] auto* const privateCacheEnvironment = ::testing::AddGlobalTestEnvironment (new PrivateCacheEnvironment());
} // namespace

//==============================================================================
VirtualPedalTestbed& TransferTest::getTestbed()
{
    // Built on the first call and then shared by the tests that follow, which is why each must
    // take its own pedal off again.
    static VirtualPedalTestbed testbed;
    return testbed;
}

void TransferTest::SetUp()
{
    // libusb only finds a USB subsystem that exists when its context starts.
    getTestbed();
    ASSERT_EQ (libusb_init (&context), LIBUSB_SUCCESS);

    // This only picks an unused name; the folder itself is made by the next line.
    folder = juce::File::createTempFile ("transfer-test");
    ASSERT_TRUE (folder.createDirectory().wasOk());
}

void TransferTest::TearDown()
{
    if (pedal != nullptr)
        getTestbed().removePedal (*pedal);

    pedal = nullptr;

    // googletest runs TearDown even after SetUp failed, so the context can still be null here.
    if (context != nullptr)
        libusb_exit (context);

    folder.deleteRecursively();
}

VirtualPedal& TransferTest::addPedal (const PedalWavInfo& wavInfo)
{
    pedal = &getTestbed().addPedal();
    pedal->setWavInfo (wavInfo);
    return *pedal;
}

PhraseTransfer::Pedal TransferTest::getPedal() const
{
    PhraseTransfer::Pedal target;
    target.context = context;
    target.device.vendorId = 0x9002;
    target.device.productId = 0x0084;
    target.device.busNumber = 1;
    target.device.deviceAddress = 5;
    return target;
}

std::vector<std::uint8_t> TransferTest::makePhraseBytes (size_t numBytes)
{
    std::vector<std::uint8_t> bytes (numBytes);
    // The fixed seed makes each call yield the same stream: 300 bytes equal the first 300 of a
    // longer phrase. Tests that need two different phrases must differ in length or reorder one.
    juce::Random random (12345);

    for (auto& byte : bytes)
        byte = (std::uint8_t) random.nextInt (256);

    return bytes;
}

void TransferTest::writeFileBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

juce::Array<juce::File> TransferTest::getDecodedFiles()
{
    juce::File privateFolder;

    // A made-up entry instead of an empty list: a test that expects no files then fails rather
    // than passing without having looked.
    if (getPrivatePhraseFolder (privateFolder).failed())
        return { juce::File ("/the private folder cannot be had") };

    return privateFolder.findChildFiles (juce::File::findFilesAndDirectories, false);
}
