/*
 * Runs phrase exports from a simulated pedal to a file on disk and checks three things: what the
 * window shows, what the disk holds and which reads the pedal saw. The tests connect through
 * connectToPedalWithPhrase, which fills the shared pedal pointer and the expected bytes. Faults
 * are set only after that, so connecting itself is undisturbed. A test then starts the job, by
 * button or directly, and pumps the message loop until box, status and buttons have settled.
 * Failed exports must leave the destination as it was before.
 */
#include "UiTestFixture.h"

namespace
{
class ExportJobTest : public UiTestFixture
{
protected:
    /** A connected window on one pedal whose slot 0 holds a phrase of this many bytes. */
    TestMainComponent& connectToPedalWithPhrase (size_t phraseSize, const PedalWavInfo& info = {})
    {
        // The pedal has to exist before createConnectedWindow runs, since that window is expected
        // to come up connected to it.
        pedal = &addPedal (info);
        phrase = makePhraseBytes (phraseSize);
        pedal->setSlot (0, phrase);
        auto& component = createConnectedWindow();
        // Both resets come after the connection, because connecting may already cause traffic and
        // texts. Tests compare whole lists, such as exactly one read phase or exactly two status
        // texts, and leftovers would break them.
        pedal->clearRecord();
        component.forgetShownTexts();
        return component;
    }

    /** Exports through the button, as the user does, and waits for the job's end. */
    void exportThroughButton (TestMainComponent& component, const juce::File& destination)
    {
        // The answer must be in place before the click, as the dialog takes its destination from
        // here.
        component.exportDialogAnswer = destination;
        component.getExportButton().triggerClick();
        // An ASSERT in a void helper returns from the helper only, so the calling test still runs
        // its own checks afterwards.
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    return component.getNumExportDialogs() == 1;
                                }));
        ASSERT_TRUE (waitForJobToEnd());
        // Gives late messages another 100 ms to arrive, so that a following check for no open
        // message box means something.
        pumpFor (100);
    }

    // Does not own the pedal. It is null until connectToPedalWithPhrase has run, so a fault can be
    // set only after that call.
    VirtualPedal* pedal = nullptr;
    // The bytes put into slot 0, kept as the expected content of the exported file.
    std::vector<std::uint8_t> phrase;
};

//==============================================================================
TEST_F (ExportJobTest, StoresThePhraseByteForByteAndReportsProgress)
{
    PedalDataPhaseFault slowBlocks;
    // Three blocks at 200 ms each keep the job going for about 600 ms, long enough for the polls
    // below to catch it running with its buttons disabled.
    slowBlocks.delayPerBlockMs = 200;
    auto& component = connectToPedalWithPhrase (10000);
    pedal->setDataPhaseFault (PedalDataDirection::toHost, slowBlocks);

    const auto destination = getTestFolder().getChildFile ("take.wav");
    component.exportDialogAnswer = destination;
    component.getExportButton().triggerClick();

    // An ASSERT, because waiting for the end of a job that never started would prove nothing.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.isJobRunning();
                            }));
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.areCommandButtonsDisabled();
                            }));
    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export successful" && component.areCommandButtonsEnabled();
                            }));

    EXPECT_EQ (readFileBytes (destination), phrase);
    EXPECT_EQ (component.getProgressText(), "100.000000");

    expectProgressOfThreeBlocks (component.getShownProgressTexts());

    // The whole list is compared, so an additional or repeated status text fails as well. It can
    // start at "Exporting" only because the connection's texts were forgotten.
    EXPECT_EQ (component.getShownStatusTexts(), juce::StringArray ({ "Exporting", "Export successful" }));

    const auto record = pedal->getRecord (false);
    ASSERT_EQ (record.readPhases.size(), 1u);
    EXPECT_EQ (record.readPhases[0].recordIndex, 0u);
    // 10000 bytes are two full blocks of 4096, which make 8192, and a tail of 1808.
    EXPECT_EQ (record.readPhases[0].requestedSizes, std::vector<int> ({ 4096, 4096, 1808 }));
    EXPECT_TRUE (getOpenMessageBoxes().empty());
}

TEST_F (ExportJobTest, AShortLastReadCountsAsTheWholeTail)
{
    auto& component = connectToPedalWithPhrase (10000);
    PedalDataPhaseFault smallPieces;
    // Every transfer delivers at most 1000 bytes, however much was asked for.
    smallPieces.pieceSize = 1000;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, smallPieces);

    const auto destination = getTestFolder().getChildFile ("take.wav");
    exportThroughButton (component, destination);

    // Each read brings 1000 bytes and full blocks count what they brought; once less than a block is
    // left, the tail is asked for in one read, which counts whole although it brings 1000 of 4000.
    const auto record = pedal->getRecord (false);
    ASSERT_EQ (record.readPhases.size(), 1u);
    // The bytes left before each read are 10000, 9000, 8000, 7000, 6000 and 5000, all at least a
    // block, hence six requests of 4096. Then 4000 are left, less than a block, and one request
    // for 4000 ends the phase.
    EXPECT_EQ (record.readPhases[0].requestedSizes, std::vector<int> ({ 4096, 4096, 4096, 4096, 4096, 4096, 4000 }));

    const auto written = readFileBytes (destination);
    // The file has the announced length although only 7000 bytes came in. The ASSERT also protects
    // the comparison below, which reads 7000 bytes from this vector.
    ASSERT_EQ (written.size(), 10000u);
    // Seven reads of 1000 bytes carried real data. The remaining 3000 bytes never arrived, so
    // nothing is expected of their content.
    EXPECT_TRUE (std::equal (phrase.begin(), phrase.begin() + 7000, written.begin()));
    EXPECT_EQ (component.getStatusText(), "Export successful");
    EXPECT_TRUE (getOpenMessageBoxes().empty());
}

//==============================================================================
class ExportTimeoutTest : public ExportJobTest,
                          public ::testing::WithParamInterface<bool>
{
};

// The parameter tells whether a file already stands at the destination. An old file must keep its
// content, and a missing one must not appear.
TEST_P (ExportTimeoutTest, ATimeoutLeavesTheDestinationAsItWas)
{
    const auto destinationExists = GetParam();
    auto& component = connectToPedalWithPhrase (10000);
    PedalDataPhaseFault silentAfterOneBlock;
    // The first 4096 of 10000 bytes arrive before the silence, so the job fails while it already
    // holds part of the phrase.
    silentAfterOneBlock.stopAfterBlocks = 1;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, silentAfterOneBlock);

    const auto destination = getTestFolder().getChildFile ("take.wav");
    const std::vector<std::uint8_t> oldContent { 'o', 'l', 'd' };

    if (destinationExists)
        writeFileBytes (destination, oldContent);

    component.exportDialogAnswer = destination;
    component.getExportButton().triggerClick();

    const auto box = waitForMessageBox();
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->title, "Export Error");
    // The code is a negative number printed as 32 bits in hexadecimal: fffffff9 is -7.
    EXPECT_EQ (box->message, "Error Code fffffff9");

    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Error Code fffffff9" && component.areCommandButtonsEnabled();
                            }));
    // The progress ends at 100 after a failure too, so it says that the job is over and not that
    // it succeeded.
    EXPECT_EQ (component.getProgressText(), "100.000000");

    if (destinationExists)
        EXPECT_EQ (readFileBytes (destination), oldContent);
    else
        EXPECT_FALSE (destination.exists());

    // No half-written file is left beside it either, hidden or not.
    EXPECT_EQ (getTestFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), destinationExists ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Destination, ExportTimeoutTest, ::testing::Values (true, false));

// Differs from the timeout in its aftermath: the box shows another code, fffffffc or -4, and the
// buttons stay disabled because there is no pedal left to command.
TEST_F (ExportJobTest, APedalThatVanishesMidPhraseLeavesTheDestinationAndShowsItGone)
{
    auto& component = connectToPedalWithPhrase (10000);
    PedalDataPhaseFault vanishAfterOneBlock;
    vanishAfterOneBlock.vanishAfterBlocks = 1;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, vanishAfterOneBlock);

    const auto destination = getTestFolder().getChildFile ("take.wav");
    const std::vector<std::uint8_t> oldContent { 'k', 'e', 'e', 'p' };
    writeFileBytes (destination, oldContent);

    component.exportDialogAnswer = destination;
    component.getExportButton().triggerClick();

    const auto box = waitForMessageBox();
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->title, "Export Error");
    EXPECT_EQ (box->message, "Error Code fffffffc");

    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));
    // The end of a job normally enables the buttons again. The extra wait gives that a chance to
    // happen wrongly before they are checked.
    pumpFor (100);
    EXPECT_TRUE (component.areCommandButtonsDisabled());
    EXPECT_EQ (readFileBytes (destination), oldContent);
}

//==============================================================================
struct UnexpectedReplyCase
{
    // Serves as the test's name suffix too, so GoogleTest allows only letters, digits and
    // underscores here, and each name must be unique in its suite.
    const char* name;
    // False empties slot 0 after the window has connected.
    bool phraseInSlot;
    // Size in bytes of the reply to the read command; a negative value leaves the reply unaltered.
    int readDataReplySize;

    // GoogleTest finds this by argument-dependent lookup. Without it a failure would print the
    // struct as raw bytes.
    friend void PrintTo (const UnexpectedReplyCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ExportUnexpectedReplyTest : public ExportJobTest,
                                  public ::testing::WithParamInterface<UnexpectedReplyCase>
{
};

// These failures end with the status "Export fail" alone, without a message box, unlike a transfer
// that breaks off midway.
TEST_P (ExportUnexpectedReplyTest, FailsWithoutTouchingAFile)
{
    auto& component = connectToPedalWithPhrase (10000);

    if (! GetParam().phraseInSlot)
        pedal->clearSlot (0);

    if (GetParam().readDataReplySize >= 0)
    {
        PedalReplyFault fault;
        fault.replySize = GetParam().readDataReplySize;
        pedal->setReplyFault (PedalCommandKind::readWavData, fault);
    }

    const auto destination = getTestFolder().getChildFile ("take.wav");
    exportThroughButton (component, destination);

    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export fail" && component.areCommandButtonsEnabled();
                            }));
    EXPECT_FALSE (destination.exists());
    EXPECT_TRUE (getOpenMessageBoxes().empty());
    // Either no read phase began or the first one did not finish. The test for empty must come
    // first, as it keeps the index 0 from being used on an empty vector.
    EXPECT_TRUE (pedal->getRecord (false).readPhases.empty() || ! pedal->getRecord (false).readPhases[0].complete);
}

INSTANTIATE_TEST_SUITE_P (Replies,
                          ExportUnexpectedReplyTest,
                          ::testing::Values (UnexpectedReplyCase { "EmptySlot", false, -1 },
                                             UnexpectedReplyCase { "ReplyOf24Bytes", true, 24 },
                                             UnexpectedReplyCase { "ReplyOf4Bytes", true, 4 }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });

//==============================================================================
struct UnwritableCase
{
    const char* name;
    // Taken relative to the test folder, and may name a parent folder that does not exist.
    const char* relativePath;
    // True creates a folder at the destination itself, so that no file can take its place.
    bool makeFolder;

    friend void PrintTo (const UnwritableCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ExportUnwritableTest : public ExportJobTest,
                             public ::testing::WithParamInterface<UnwritableCase>
{
};

// The phrase can be read without trouble here; what fails is storing it, and the box must name the
// file concerned.
TEST_P (ExportUnwritableTest, IsNeverReportedAsSuccessful)
{
    auto& component = connectToPedalWithPhrase (10000);
    const auto destination = getTestFolder().getChildFile (GetParam().relativePath);

    if (GetParam().makeFolder)
    {
        ASSERT_TRUE (destination.createDirectory().wasOk());
    }

    component.exportDialogAnswer = destination;
    component.getExportButton().triggerClick();

    const auto box = waitForMessageBox();
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->title, "Export Error");
    EXPECT_TRUE (box->message.contains (destination.getFileName())) << box->message;

    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export fail";
                            }));
    EXPECT_EQ (destination.isDirectory(), GetParam().makeFolder);
    EXPECT_FALSE (destination.existsAsFile());
    // The one entry is the folder made above. For the missing parent the count of 0 also shows
    // that the export did not create that folder.
    EXPECT_EQ (getTestFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), GetParam().makeFolder ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Destinations,
                          ExportUnwritableTest,
                          ::testing::Values (UnwritableCase { "AFolder", "folder.wav", true },
                                             UnwritableCase { "InAMissingFolder", "missing/take.wav", false }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });

//==============================================================================
TEST_F (ExportJobTest, WithNoPhraseSelectedAsksForSlotFFFFFFFF)
{
    PedalWavInfo noSlots;
    // Without records nothing can be selected, so the index is -1, which becomes 0xFFFFFFFF as an
    // unsigned 32-bit slot number.
    noSlots.recordCount = 0;
    auto& component = connectToPedalWithPhrase (3000, noSlots);
    ASSERT_EQ (component.getSelectedPhraseIndex(), -1);
    // Slot 0 holds the same bytes, so the file's content cannot tell which slot was read; the
    // recorded index below does.
    pedal->setSlot (0xFFFFFFFFu, phrase);

    const auto destination = getTestFolder().getChildFile ("take.wav");
    exportThroughButton (component, destination);

    const auto record = pedal->getRecord (false);
    ASSERT_EQ (record.readPhases.size(), 1u);
    EXPECT_EQ (record.readPhases[0].recordIndex, 0xFFFFFFFFu);
    EXPECT_EQ (readFileBytes (destination), phrase);
}

TEST_F (ExportJobTest, APhraseTooLargeToHoldIsRefused)
{
    auto& component = connectToPedalWithPhrase (10000);
    PedalReplyFault hugeAnnouncement;
    // 16 bytes short of 4 GB. Only the announced length is changed, the phrase in the slot keeps
    // its 10000 bytes.
    hugeAnnouncement.announcedDataLength = 0xFFFFFFF0;
    pedal->setReplyFault (PedalCommandKind::readWavData, hugeAnnouncement);

    const auto destination = getTestFolder().getChildFile ("take.wav");
    component.exportDialogAnswer = destination;
    component.getExportButton().triggerClick();

    const auto box = waitForMessageBox();
    ASSERT_TRUE (box.has_value());
    EXPECT_EQ (box->title, "Export Error");
    EXPECT_TRUE (box->message.contains ("4.000 GB")) << box->message;

    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export fail" && component.areCommandButtonsEnabled();
                            }));
    EXPECT_FALSE (destination.exists());
}

TEST_F (ExportJobTest, APedalThatCannotBeOpenedFailsTheExport)
{
    auto& component = connectToPedalWithPhrase (10000);
    const auto destination = getTestFolder().getChildFile ("take.wav");

    // Gone between the window's last look at the bus and the job: the job finds nothing to open. The
    // message loop stays still until the job has ended, so the window cannot notice the removal first.
    pedal->unplug();
    // Started directly, since the button and its dialog would need the message loop, which has to
    // stand still here.
    ASSERT_TRUE (component.startExport (0, destination));

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    // Sleeps instead of pumping, for the reason above. The deadline of 10 seconds turns a job that
    // hangs into a failure of the ASSERT below.
    while (component.isJobRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    ASSERT_FALSE (component.isJobRunning());
    // Only now are messages handled again, so the status of the finished job can reach the window.
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Export fail";
                            }));
    EXPECT_FALSE (destination.exists());
    EXPECT_TRUE (getOpenMessageBoxes().empty());
}
} // namespace
