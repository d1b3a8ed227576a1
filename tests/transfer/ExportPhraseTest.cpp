/*
 * Drives PhraseTransfer against a virtual pedal and checks the result from up to three sides: the
 * returned outcome, the files in the test's folder and the pedal's own record of what it was
 * asked. A typical test puts a phrase into slot 0, prepares a fault or a destination, exports, and
 * compares the file with the phrase. Faults go in first, because the export call runs the whole
 * exchange before it returns. The rule behind the failure tests is that an export that fails
 * leaves an older file as it was and no partial file beside it.
 */
#include "TransferTestBus.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Step = TransferOutcome::Step;
using Stage = TransferReport::Stage;

/** The permission bits of a file, or -1. */
int getModeBits (const juce::File& file)
{
    // stat follows links, so for a link this gives the mode of the file it leads to. The mask
    // drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100640
    // becomes 0640.
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// Keeps the bytes given to the pedal, so that a test can compare the exported file with them
// without asking the pedal again.
class ExportPhraseTest : public TransferTest
{
protected:
    /** A pedal whose slot 0 holds a phrase of this many bytes. */
    void addPedalWithPhrase (size_t numBytes)
    {
        // Has to come first, since the slot is filled through the pedal it adds.
        addPedal();
        phrase = makePhraseBytes (numBytes);
        pedal->setSlot (0, phrase);
    }

    // The expected content of a successful export; empty until addPedalWithPhrase has run.
    std::vector<std::uint8_t> phrase;
};

//==============================================================================
TEST_F (ExportPhraseTest, StoresThePhraseByteForByteAndReportsEveryBlock)
{
    // With blocks of 4096 bytes this makes two full blocks and a rest of 10000 - 8192 = 1808, so
    // both the full and the short block are covered.
    addPedalWithPhrase (10000);
    const auto destination = folder.getChildFile ("take.wav");
    RecordingReport report;

    const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, destination, report);

    EXPECT_TRUE (outcome.succeeded());
    EXPECT_EQ (outcome.bytesTransferred, 10000u);
    EXPECT_EQ (readFileBytes (destination), phrase);

    // The window's progress of 0, 40.96 and 81.92 percent is made from the bytes before each block.
    const std::vector<RecordingReport::Block> expectedBlocks { { 0, 4096, 10000 }, { 4096, 4096, 10000 }, { 8192, 1808, 10000 } };
    EXPECT_EQ (report.blocks, expectedBlocks);
    // The whole list is compared, so a stage reported twice or in another order fails too.
    EXPECT_EQ (report.stages, std::vector<Stage> ({ Stage::connecting, Stage::receiving }));
    // An assertion rather than an expectation, because the next line reads element 0 and must not
    // run on an empty list.
    ASSERT_EQ (report.formats.size(), 1u);
    EXPECT_EQ (report.formats[0].blockSize, 4096u);

    const auto record = pedal->getRecord (false);
    ASSERT_EQ (record.readPhases.size(), 1u);
    // Seen from the pedal's side: the last read asks for exactly the 1808 bytes that remain, not
    // for another full block.
    EXPECT_EQ (record.readPhases[0].requestedSizes, std::vector<int> ({ 4096, 4096, 1808 }));
}

TEST_F (ExportPhraseTest, ReadsIntoMemoryWithoutAFile)
{
    // Two blocks, 4096 and 904 bytes, so the memory block has to be put together from more than
    // one read.
    addPedalWithPhrase (5000);
    RecordingReport report;
    juce::MemoryBlock received;

    EXPECT_TRUE (PhraseTransfer::readPhrase (getPedal(), 0, received, report).succeeded());
    EXPECT_EQ (received, juce::MemoryBlock (phrase.data(), phrase.size()));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
struct ExportFailureCase
{
    const char* name;
    // Runs after slot 0 has been filled and before the export, so it can also undo that setup, as
    // clearSlot and unplug do.
    std::function<void (VirtualPedal&)> breakPedal;
    Step expectedStep;
    // 0 in the cases where the transfers themselves worked and the export gave up because of what
    // the pedal answered.
    int expectedError;
    // Decides whether an old file is put at the destination first, and so whether afterwards its
    // content must be unchanged or the destination must still be absent.
    bool destinationExists;

    // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it, a
    // failure would show the raw bytes of the struct.
    friend void PrintTo (const ExportFailureCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

// Adds only the parameter interface, because the fixture already brings the test base class;
// TestWithParam would bring in a second one.
class ExportFailureTest : public ExportPhraseTest,
                          public ::testing::WithParamInterface<ExportFailureCase>
{
};

TEST_P (ExportFailureTest, LeavesTheDestinationAsItWasAndSaysWhichStepFailed)
{
    addPedalWithPhrase (10000);
    GetParam().breakPedal (*pedal);

    const auto destination = folder.getChildFile ("take.wav");
    const std::vector<std::uint8_t> oldContent { 'o', 'l', 'd' };

    if (GetParam().destinationExists)
        writeFileBytes (destination, oldContent);

    RecordingReport report;
    // No choice about existing files is passed, so the default applies. It allows replacing, as
    // the second export in the full-disk test shows, so the old file survives here because of the
    // failure and not because it was protected.
    const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, destination, report);

    EXPECT_EQ (outcome.failedStep, GetParam().expectedStep);
    EXPECT_EQ (outcome.libusbError, GetParam().expectedError);

    if (GetParam().destinationExists)
        EXPECT_EQ (readFileBytes (destination), oldContent);
    else
        EXPECT_FALSE (destination.exists());

    // No half-written file is left beside it either, hidden or not.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), GetParam().destinationExists ? 1 : 0);
}

// Starts from a fault with everything switched off (-1 or 0) and lets the caller set one field, so
// that a case shows just the field it is about.
PedalDataPhaseFault toHostFault (std::function<void (PedalDataPhaseFault&)> change)
{
    PedalDataPhaseFault fault;
    change (fault);
    return fault;
}

INSTANTIATE_TEST_SUITE_P (
    Faults,
    ExportFailureTest,
    ::testing::Values (
        ExportFailureCase { "TimeoutOverAFile",
                            [] (VirtualPedal& p)
                            {
                                p.setDataPhaseFault (PedalDataDirection::toHost, toHostFault ([] (auto& f)
                                                                                              {
                                                                                                  // The first 4096 bytes arrive and the second read
                                                                                                  // times out, so the export fails with part of the
                                                                                                  // phrase already in hand.
                                                                                                  f.stopAfterBlocks = 1;
                                                                                              }));
                            },
                            Step::dataPhase,
                            LIBUSB_ERROR_TIMEOUT,
                            true },
        ExportFailureCase { "TimeoutWithoutAFile",
                            [] (VirtualPedal& p)
                            {
                                p.setDataPhaseFault (PedalDataDirection::toHost, toHostFault ([] (auto& f)
                                                                                              {
                                                                                                  // The same fault with nothing at the destination:
                                                                                                  // here the failure must not leave a new file behind.
                                                                                                  f.stopAfterBlocks = 1;
                                                                                              }));
                            },
                            Step::dataPhase,
                            LIBUSB_ERROR_TIMEOUT,
                            false },
        ExportFailureCase { "VanishedMidPhrase",
                            [] (VirtualPedal& p)
                            {
                                p.setDataPhaseFault (PedalDataDirection::toHost, toHostFault ([] (auto& f)
                                                                                              {
                                                                                                  // The pedal leaves the bus after one block, so the
                                                                                                  // error is a missing device and not a timeout,
                                                                                                  // though the phrase breaks off at the same place.
                                                                                                  f.vanishAfterBlocks = 1;
                                                                                              }));
                            },
                            Step::dataPhase,
                            LIBUSB_ERROR_NO_DEVICE,
                            true },
        ExportFailureCase { "NotOnTheBus", [] (VirtualPedal& p)
                            {
                                // Gone before the export starts, so it fails while opening the
                                // device and no command is sent.
                                p.unplug();
                            },
                            Step::open,
                            LIBUSB_ERROR_NOT_FOUND,
                            true },
        ExportFailureCase { "EmptySlot", [] (VirtualPedal& p)
                            {
                                // The pedal does answer here, so there is no libusb error; the
                                // step alone tells the caller that the slot holds nothing.
                                p.clearSlot (0);
                            },
                            Step::emptySlot,
                            0,
                            true },
        ExportFailureCase { "ReplyOf24Bytes", [] (VirtualPedal& p)
                            {
                                PedalReplyFault fault;
                                // The reply arrives without a transfer error but with the wrong
                                // length for this command; 24 bytes is the length of a WavInfo
                                // answer. It must be refused at the request step, before any data
                                // is read.
                                fault.replySize = 24;
                                p.setReplyFault (PedalCommandKind::readWavData, fault);
                            },
                            Step::request,
                            0,
                            true },
        ExportFailureCase { "SilentWavInfo", [] (VirtualPedal& p)
                            {
                                PedalReplyFault fault;
                                // Silences WavInfo rather than ReadWavData, which places the
                                // failure in the handshake that comes before the request for the
                                // phrase.
                                fault.noAnswer = true;
                                p.setReplyFault (PedalCommandKind::wavInfo, fault);
                            },
                            Step::handshake,
                            LIBUSB_ERROR_TIMEOUT,
                            false },
        ExportFailureCase { "HugeAnnouncement", [] (VirtualPedal& p)
                            {
                                PedalReplyFault fault;
                                // 4294967280 bytes, 16 short of 4 GiB, while the slot still holds
                                // 10000. The field has 64 bits, so the value stays positive and
                                // the fault is active; as a signed 32-bit number it would be -16,
                                // which means off.
                                fault.announcedDataLength = 0xFFFFFFF0;
                                p.setReplyFault (PedalCommandKind::readWavData, fault);
                            },
                            Step::tooLarge,
                            0,
                            true }),
    [] (const auto& info)
    {
        // Becomes the last part of the test's name, so each case name has to be unique and made of
        // letters, digits or underscores.
        return std::string (info.param.name);
    });

//==============================================================================
TEST_F (ExportPhraseTest, ADestinationThatCannotBeWrittenIsAWriteFailure)
{
    addPedalWithPhrase (3000);

    // Two destinations that cannot be written for different reasons: one lies in a folder that
    // does not exist, the other is itself a folder.
    const struct
    {
        juce::File destination;
        int systemError;
    } cases[] { { folder.getChildFile ("missing/take.wav"), ENOENT }, { folder, EISDIR } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.destination.getFullPathName());
        RecordingReport report;
        const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, testCase.destination, report);

        EXPECT_EQ (outcome.failedStep, Step::write);
        EXPECT_EQ (outcome.systemError, testCase.systemError);
        EXPECT_TRUE (outcome.detail.contains (testCase.destination.getFileName())) << outcome.detail;
        // The message has to end with the system's own text for the error, so the reason reaches
        // the user and not just the file's name.
        EXPECT_TRUE (outcome.detail.endsWith (std::strerror (testCase.systemError))) << outcome.detail;
        // Also shows that the missing parent folder was not created on the way.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }

    // Found before the pedal was asked for anything.
    EXPECT_EQ (pedal->getRecord (false).opens, 0);
}

//==============================================================================
/** Puts a file of someone else's at the destination while the phrase is on its way. */
class FileAppearingReport final : public TransferReport
{
public:
    explicit FileAppearingReport (const juce::File& destinationToTake)
        : destination (destinationToTake)
    {
    }

    // Called from inside exportPhrase, which puts the file there after the export has begun and
    // before it finishes. Once the write has succeeded, later blocks leave the file alone; if it
    // failed, the next block tries again.
    void blockMoved (juce::uint32, int, juce::uint32) override
    {
        if (! appeared)
            appeared = destination.replaceWithText ("theirs");
    }

    juce::File destination;
    // Lets the test make sure that the file really was planted.
    bool appeared = false;
};

TEST_F (ExportPhraseTest, AFileThatAppearsDuringTheTransferIsReplacedOnlyWhenAskedTo)
{
    using ExistingFile = PendingDestinationFile::ExistingFile;
    addPedalWithPhrase (10000);
    const auto destination = folder.getChildFile ("take.wav");

    for (const auto existing : { ExistingFile::keep, ExistingFile::replace })
    {
        SCOPED_TRACE (existing == ExistingFile::keep ? "keep" : "replace");
        // The first round ends with "theirs" at the destination. Left there, it would make the
        // second round start with an existing file instead of one that appears midway.
        destination.deleteFile();
        FileAppearingReport report (destination);

        const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, destination, report, existing);
        // Without the planted file, the checks below would be judging an ordinary export.
        ASSERT_TRUE (report.appeared);

        if (existing == ExistingFile::keep)
        {
            EXPECT_EQ (outcome.failedStep, Step::write);
            // The name was still free when the export began, so this error shows that the
            // destination is checked again after data has moved.
            EXPECT_EQ (outcome.systemError, EEXIST);
            EXPECT_EQ (destination.loadFileAsString(), "theirs");
        }
        else
        {
            EXPECT_TRUE (outcome.succeeded()) << outcome.detail;
            EXPECT_EQ (readFileBytes (destination), phrase);
        }

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no hidden file is left";
    }
}

TEST_F (ExportPhraseTest, FollowsNoLinkToNothingNorOneAnotherUserPlantedInASharedFolder)
{
    addPedalWithPhrase (5000);
    using ExistingFile = PendingDestinationFile::ExistingFile;

    // A folder like /tmp: sticky and world-writable, its owner this user.
    const auto shared = folder.getChildFile ("shared");
    ASSERT_TRUE (shared.createDirectory().wasOk());
    // Set explicitly because creating a folder gives it no sticky bit and the umask can take away
    // write permission.
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 01777), 0);
    const auto victim = folder.getChildFile ("victim.txt");
    const auto notThere = folder.getChildFile ("not-there.wav");
    // Root needs an id other than its own to give the link away. For a normal user the value goes
    // unused, since the case that needs it is skipped.
    const auto anotherUser = (uid_t) (::geteuid() == 0 ? 4242 : ::geteuid());

    // The two refusals differ in the reported error: EEXIST for a name that is taken, EACCES for a
    // link planted by someone else. The two successes differ in where the phrase ends up: at the
    // link's own name or in the file it points to.
    enum class Expected
    {
        refusedAsTaken,
        refusedAsPlanted,
        linkReplaced,
        writtenThrough
    };

    const struct
    {
        const char* name;
        juce::File link;
        juce::File pointsTo;
        bool ownedByAnotherUser;
        ExistingFile existing;
        Expected expected;
    } cases[] {
        { "a link to nothing without replace", folder.getChildFile ("take.wav"), notThere, false, ExistingFile::keep, Expected::refusedAsTaken },
        { "a link to nothing", folder.getChildFile ("take.wav"), notThere, false, ExistingFile::replace, Expected::linkReplaced },
        { "a link to nothing in the shared folder", shared.getChildFile ("take.wav"), notThere, false, ExistingFile::replace, Expected::linkReplaced },
        { "another user's link in the shared folder", shared.getChildFile ("take.wav"), victim, true, ExistingFile::replace, Expected::refusedAsPlanted },
        { "the user's own link in the shared folder", shared.getChildFile ("take.wav"), victim, false, ExistingFile::replace, Expected::writtenThrough },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);

        // Leaves out this one case with a note. GTEST_SKIP would return from the test and drop the
        // cases after it.
        if (testCase.ownedByAnotherUser && ::geteuid() != 0)
        {
            std::cout << "[ skipped ] " << testCase.name << ": only root can give a link to another user" << std::endl;
            continue;
        }

        // Written afresh for every case, because a case that writes through the link leaves the
        // phrase in this file.
        ASSERT_TRUE (victim.replaceWithText ("untouched"));
        // Cases reuse the same names, and symlink fails when the name is taken, be it by an old
        // link or by the file that replaced one.
        testCase.link.deleteFile();
        ASSERT_EQ (::symlink (testCase.pointsTo.getFullPathName().toRawUTF8(), testCase.link.getFullPathName().toRawUTF8()), 0);

        if (testCase.ownedByAnotherUser)
        {
            // lchown changes the owner of the link itself; chown would follow it and give away the
            // victim file instead.
            ASSERT_EQ (::lchown (testCase.link.getFullPathName().toRawUTF8(), anotherUser, anotherUser), 0);
        }

        // The pedal's record grows over all cases, so a read by this case shows only as a rise in
        // the count.
        const auto readsBefore = pedal->getRecord (false).readPhases.size();
        RecordingReport report;
        const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, testCase.link, report, testCase.existing);
        const auto phraseWasRead = pedal->getRecord (false).readPhases.size() > readsBefore;

        EXPECT_FALSE (notThere.exists()) << "a file was created where the link pointed";

        switch (testCase.expected)
        {
            case Expected::refusedAsTaken:
            case Expected::refusedAsPlanted:
                EXPECT_EQ (outcome.failedStep, Step::write);
                EXPECT_EQ (outcome.systemError, testCase.expected == Expected::refusedAsTaken ? EEXIST : EACCES) << outcome.detail;
                // A refusal has to come before the phrase is requested, so the user does not wait
                // for a transfer that cannot be stored.
                EXPECT_FALSE (phraseWasRead);
                EXPECT_TRUE (testCase.link.isSymbolicLink());
                EXPECT_EQ (victim.loadFileAsString(), "untouched");
                break;

            case Expected::linkReplaced:
                EXPECT_TRUE (outcome.succeeded()) << outcome.detail;
                // The phrase now sits under the link's name as an ordinary file, and the path it
                // pointed to is still absent.
                EXPECT_FALSE (testCase.link.isSymbolicLink());
                EXPECT_EQ (readFileBytes (testCase.link), phrase);
                break;

            case Expected::writtenThrough:
                EXPECT_TRUE (outcome.succeeded()) << outcome.detail;
                EXPECT_TRUE (testCase.link.isSymbolicLink());
                EXPECT_EQ (readFileBytes (victim), phrase);
                break;
        }

        // Looks for names that start with a dot, also inside the shared folder, where some of the
        // cases write.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, ".*", juce::File::FollowSymlinks::no))
            ADD_FAILURE() << "left behind: " << file.getFullPathName();
    }
}

TEST_F (ExportPhraseTest, WritesThroughLinksToTheFileTheyNameAndKeepsItsPermissionBits)
{
    addPedalWithPhrase (10000);

    // What a new file gets here: all that the process's umask allows, as a file the shell makes.
    const auto probe = folder.getChildFile ("probe");
    // The result is 0666 less the umask, for example 0644 with a umask of 022. O_EXCL makes sure
    // the file is new, since an existing one would keep its earlier mode.
    const int probeFd = ::open (probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE (probeFd, 0);
    ::close (probeFd);
    const auto newFileMode = getModeBits (probe);
    ASSERT_TRUE (probe.deleteFile());

    struct Link
    {
        const char* path;
        juce::String pointsTo; ///< relative to the link's folder, or absolute when it starts with a slash
    };

    struct Case
    {
        const char* name;
        const char* chosen; ///< what the user chose in the save dialog
        std::vector<Link> links;
        const char* written; ///< the file that must receive the phrase
        int modeBefore; ///< -1: the file is not there before
    };

    const auto absolute = [this] (const char* path)
    {
        return folder.getFullPathName() + "/" + path;
    };

    // In the chain, take.wav leads to chain/sub/middle.wav, whose "../end.wav" counts from
    // chain/sub and so means chain/end.wav. Counted from the first link's folder it would land one
    // level too high. The modes 0640, 0600 and 0604 all differ from the 0644 of a usual new file,
    // so a lost mode shows.
    const std::vector<Case> cases {
        { "a file of mode 0640", "plain/take.wav", {}, "plain/take.wav", 0640 },
        { "a link to a file", "link/take.wav", { { "link/take.wav", "real.wav" } }, "link/real.wav", 0600 },
        { "links to links, absolute and relative",
          "chain/take.wav",
          { { "chain/take.wav", absolute ("chain/sub/middle.wav") }, { "chain/sub/middle.wav", "../end.wav" } },
          "chain/end.wav",
          0604 },
        { "a new file", "new/take.wav", {}, "new/take.wav", -1 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        const auto written = folder.getChildFile (testCase.written);
        ASSERT_TRUE (written.getParentDirectory().createDirectory().wasOk());

        for (const auto& link : testCase.links)
        {
            const auto linkFile = folder.getChildFile (link.path);
            // Creates chain/sub, which the folder of the written file does not include. The order
            // of the links does not matter, as symlink does not check that its target exists.
            ASSERT_TRUE (linkFile.getParentDirectory().createDirectory().wasOk());
            ASSERT_EQ (::symlink (link.pointsTo.toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0);
        }

        if (testCase.modeBefore >= 0)
        {
            ASSERT_TRUE (written.replaceWithText ("the old phrase"));
            // Comes after the text is written, so the mode the export finds is exactly this one,
            // whatever the umask made of the new file.
            ASSERT_EQ (::chmod (written.getFullPathName().toRawUTF8(), (mode_t) testCase.modeBefore), 0);
        }

        RecordingReport report;
        const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, folder.getChildFile (testCase.chosen), report);
        ASSERT_TRUE (outcome.succeeded()) << outcome.detail;

        EXPECT_EQ (readFileBytes (written), phrase);
        // An existing file has to keep its own mode, while a new one gets what the probe got and
        // not the tighter mode of a private temporary file.
        EXPECT_EQ (getModeBits (written), testCase.modeBefore >= 0 ? testCase.modeBefore : newFileMode);
        EXPECT_FALSE (written.isSymbolicLink());

        for (const auto& link : testCase.links)
        {
            const auto linkFile = folder.getChildFile (link.path);
            EXPECT_TRUE (linkFile.isSymbolicLink()) << link.path << " is no longer a link";
            // Compares the link's text as stored, so a relative link that was rewritten as an
            // absolute one fails even if it leads to the same file.
            EXPECT_EQ (linkFile.getNativeLinkedTarget(), link.pointsTo);
        }

        // Nothing half-written stays beside it.
        const auto caseFolder = folder.getChildFile (juce::String (testCase.chosen).upToFirstOccurrenceOf ("/", false, false));

        // The folder searched is the first part of the chosen path, for example "chain", with
        // everything below it.
        for (const auto& file : caseFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            EXPECT_FALSE (file.getFileName().startsWith (".")) << file.getFullPathName();
    }
}

TEST_F (ExportPhraseTest, AStopAfterABlockEndsTheExchangeAndWritesNothing)
{
    addPedalWithPhrase (10000);
    const auto destination = folder.getChildFile ("take.wav");
    RecordingReport report;
    // This is a field of the report, not of the pedal's fault: the host ends the transfer while
    // the pedal is still working normally.
    report.stopAfterBlocks = 1;

    const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, destination, report);

    EXPECT_EQ (outcome.failedStep, Step::stopped);
    // The block that had already moved is still counted, although none of it is stored.
    EXPECT_EQ (outcome.bytesTransferred, 4096u);
    EXPECT_EQ (report.blocks.size(), 1u);
    EXPECT_FALSE (destination.exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (ExportPhraseTest, ADiskThatFillsDuringTheTransferEndsItThereKeepsTheOldFileAndLeavesThePedalReady)
{
    // Large enough that the phrase reaches the disk in several writes while it is still arriving.
    addPedalWithPhrase (3 * 1024 * 1024 + 100);
    const auto destination = folder.getChildFile ("take.wav");
    ASSERT_TRUE (destination.replaceWithText ("the take before"));
    RecordingReport report;

    // A file may grow to 1.5 MB here: a larger write fails as on a full disk (EFBIG, its signal ignored).
    struct rlimit unlimited;
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &unlimited), 0);
    auto limited = unlimited;
    // 1572864 bytes, about half of the 3145828-byte phrase. Only the soft limit is lowered,
    // because a process without privileges may raise that again but not a lowered hard limit.
    limited.rlim_cur = 1536 * 1024;
    // By default this signal ends the process. It has to be ignored before the limit applies, so
    // that the write returns an error instead.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &limited), 0);
    // The limit holds for the whole process, so it is lifted straight after this call, before any
    // check can leave the test early.
    const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, destination, report);
    ::setrlimit (RLIMIT_FSIZE, &unlimited);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (outcome.failedStep, Step::write);
    EXPECT_EQ (outcome.systemError, EFBIG);
    EXPECT_LT (outcome.bytesTransferred, (juce::uint32) phrase.size()) << "the reading ends when the disk is full";
    EXPECT_EQ (destination.loadFileAsString(), "the take before");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no hidden file is left";

    // The rest of the phrase was read and dropped: the next export gets the whole phrase.
    RecordingReport secondReport;
    // Replaces the old file with the limit lifted. Bytes still waiting from the broken-off
    // exchange would be taken for the pedal's next answers and spoil this run.
    const auto again = PhraseTransfer::exportPhrase (getPedal(), 0, destination, secondReport);
    EXPECT_TRUE (again.succeeded());
    EXPECT_EQ (readFileBytes (destination), phrase);
}

TEST_F (ExportPhraseTest, TheFormatQueryReturnsThePedalsReply)
{
    // Each value set here differs from the pedal's defaults (8, 44100, 16 and 2), so a field that
    // was swapped or never read cannot pass by chance.
    PedalWavInfo format;
    format.recordCount = 16;
    format.sampleRate = 48000;
    format.bitsPerSample = 24;
    format.numChannels = 1;
    addPedal (format);

    RecordingReport report;
    WavInfo received;

    ASSERT_TRUE (PhraseTransfer::readFormat (getPedal(), received, report).succeeded());
    EXPECT_EQ (received.recordCount, 16u);
    EXPECT_EQ (received.sampleRate, 48000u);
    EXPECT_EQ (received.bitsPerSample, 24u);
    EXPECT_EQ (received.numChannels, 1u);
    // Asking for the format must not start a data phase.
    EXPECT_TRUE (pedal->getRecord (false).readPhases.empty());
}
} // namespace
