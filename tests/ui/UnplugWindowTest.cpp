/*
 * Pulls a virtual pedal off the bus partway through a transfer started from the real window, and
 * checks what the user and the destination are left with. Each parameter gives a direction and the
 * number of blocks that pass first; one test body serves both directions by swapping which side is
 * read back. The order matters: slot and files are filled, the fault is set, the transfer starts,
 * the error box is collected and the job ends before anything is compared. Only then does the
 * pedal return for a second run of the same transfer.
 */
#include "AudioFixtures.h"
#include "UiTestFixture.h"

#include "transfer/TemporaryPhraseFile.h"

namespace
{
struct UnplugCase
{
    // Also the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    bool exports;
    // Ranges from 0 to 2: an export of 10000 bytes moves as 4096, 4096 and 1808, so even 2 leaves
    // data unsent.
    int vanishAfterBlocks;

    // GoogleTest finds this by argument-dependent lookup; otherwise it would print the struct as
    // raw bytes.
    friend void PrintTo (const UnplugCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class UnplugWindowTest : public UiTestFixture,
                         public ::testing::WithParamInterface<UnplugCase>
{
protected:
    // Lists what lies directly in the private phrase folder, without descending. The lookup is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    static juce::Array<juce::File> getDecodedFiles()
    {
        juce::File folder;
        EXPECT_TRUE (getPrivatePhraseFolder (folder).wasOk());
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    }
};

// The pedal goes away after block k of a three-block transfer started from the window: the window stays
// up, shows the error and that the pedal is gone, keeps the destination as it was and leaves no file of
// its own; once the pedal is back, the buttons return and the same transfer succeeds.
TEST_P (UnplugWindowTest, ShowsTheErrorKeepsTheDestinationAndWorksOnceThePedalIsBack)
{
    const auto& testCase = GetParam();
    auto& pedal = addPedal();
    // Length and seed both differ from the new phrase, so old and new content cannot be confused.
    const auto oldPhrase = makePhraseBytes (300, 7);
    const auto phrase = makePhraseBytes (10000, 3);
    // An export reads this slot, so it holds the new phrase; an import overwrites it, so it starts
    // with the old one.
    pedal.setSlot (0, testCase.exports ? phrase : oldPhrase);
    auto& component = createConnectedWindow();

    const auto destination = getTestFolder().getChildFile ("take.wav");
    const std::vector<std::uint8_t> oldFileBytes { 'o', 'l', 'd' };
    writeFileBytes (destination, oldFileBytes);
    const auto source = getTestFolder().getChildFile ("source.wav");
    const auto sourceBytes = AudioFixtures::makeWavBytes (44100, 2, 16, 10000);
    writeFileBytes (source, sourceBytes);

    PedalDataPhaseFault vanish;
    vanish.vanishAfterBlocks = testCase.vanishAfterBlocks;
    pedal.setDataPhaseFault (testCase.exports ? PedalDataDirection::toHost : PedalDataDirection::fromHost, vanish);

    // Both attempts go through this one lambda, so the second repeats exactly the first request.
    auto start = [&]
    {
        return testCase.exports ? component.startExport (0, destination) : component.startImport (0, source);
    };

    ASSERT_TRUE (start());
    const auto box = waitForMessageBox();
    ASSERT_TRUE (box.has_value());
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_EQ (box->title, testCase.exports ? "Export Error" : "Transfer Error");
    EXPECT_EQ (box->message, "Error Code fffffffc");
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected" && component.areCommandButtonsDisabled();
                            }));

    // Taken before the second transfer, which overwrites the same destination.
    const auto destinationKept = testCase.exports ? readFileBytes (destination) == oldFileBytes : pedal.getSlot (0) == oldPhrase;
    EXPECT_TRUE (destinationKept);
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    // The two are take.wav and source.wav, which are written in both directions.
    EXPECT_EQ (getTestFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "a half-written file stayed";

    pedal.clearFaults();
    pedal.plug();
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is connected" && component.areCommandButtonsEnabled();
                            }));
    pumpFor (150);

    ASSERT_TRUE (start());
    ASSERT_TRUE (waitForJobToEnd());
    const auto successText = testCase.exports ? "Export successful" : "Import successful";
    // The status text changes through the message loop, so it is waited for even after the job has
    // ended.
    const auto nextSucceeded = pumpUntil ([&]
                                          {
                                              return component.getStatusText() == successText;
                                          });
    EXPECT_TRUE (nextSucceeded) << component.getStatusText();
    EXPECT_EQ (testCase.exports ? readFileBytes (destination) : *pedal.getSlot (0), testCase.exports ? phrase : sourceBytes);

    std::cout << "[ unplug ] window, " << (testCase.exports ? "export" : "import") << ", vanishes after block " << testCase.vanishAfterBlocks
              << ": box \"" << box->title << "\" / \"" << box->message << "\", destination " << (destinationKept ? "as it was" : "CHANGED")
              << ", next " << (nextSucceeded ? "succeeded" : "FAILED") << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          UnplugWindowTest,
                          ::testing::Values (UnplugCase { "ExportAfterBlock0", true, 0 },
                                             UnplugCase { "ExportAfterBlock1", true, 1 },
                                             UnplugCase { "ExportAfterBlock2", true, 2 },
                                             UnplugCase { "ImportAfterBlock0", false, 0 },
                                             UnplugCase { "ImportAfterBlock1", false, 1 },
                                             UnplugCase { "ImportAfterBlock2", false, 2 }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });
} // namespace
