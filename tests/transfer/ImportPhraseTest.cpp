/*
 * These tests run PhraseTransfer::importPhrase against a virtual pedal and check both sides of
 * each transfer: the outcome and report handed to the caller, and what the pedal recorded. A test
 * plugs in the pedal, writes an input file into its folder, optionally breaks the pedal or arms
 * the report, and then imports into slot 0. The cases cover the path in order: input check,
 * opening, handshake, capacity, conversion and data phase, with a stop part-way as well. Besides
 * the failed step, they check how far the USB traffic got and that no decoded copy stays behind.
 */
#include "TransferTestBus.h"
#include "transfer/TemporaryPhraseFile.h"
#include "ui/AudioFixtures.h"

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using Step = TransferOutcome::Step;
using Stage = TransferReport::Stage;

class ImportPhraseTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        // A random name for each test keeps the decoded files of separate tests and runs apart.
        // The number may be negative, which only puts a second hyphen in the name.
        decodedName = "transfer-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()) + ".wav";
    }

    /** A file in the pedal's own format (44.1 kHz, 16-bit stereo), which is sent as it is. */
    juce::File writeWavInPedalFormat (size_t numBytes)
    {
        const auto file = folder.getChildFile ("phrase.wav");
        // numBytes is the size of the whole file, header included. The bytes are kept in fileBytes
        // so that a test can compare them with the pedal's slot and with the source after the
        // import.
        fileBytes = AudioFixtures::makeWavBytes (44100, 2, 16, numBytes);
        writeFileBytes (file, fileBytes);
        return file;
    }

    // Runs the import under test with slot 0 and this test's decodedName, so that the checks on
    // getSlot (0) look at the slot that was the target.
    TransferOutcome import (const juce::File& source, RecordingReport& report)
    {
        return PhraseTransfer::importPhrase (getPedal(), 0, source, decodedName, report);
    }

    juce::String decodedName;
    std::vector<std::uint8_t> fileBytes;
};

//==============================================================================
TEST_F (ImportPhraseTest, SendsTheFileInBlocksAndRemovesTheDecodedCopy)
{
    addPedal();
    const auto source = writeWavInPedalFormat (10000);
    RecordingReport report;

    const auto outcome = import (source, report);

    ASSERT_TRUE (outcome.succeeded()) << (int) outcome.failedStep << " " << outcome.detail;
    EXPECT_EQ (outcome.bytesTransferred, 10000u);
    EXPECT_EQ (pedal->getSlot (0), fileBytes);

    // Each block is its offset, its size and the total. 10000 bytes make two full blocks of 4096
    // and a last one of 10000 - 8192 = 1808, which must be sent short and not padded.
    const std::vector<RecordingReport::Block> expectedBlocks { { 0, 4096, 10000 }, { 4096, 4096, 10000 }, { 8192, 1808, 10000 } };
    EXPECT_EQ (report.blocks, expectedBlocks);
    EXPECT_EQ (report.stages, std::vector<Stage> ({ Stage::connecting, Stage::decoding, Stage::sending }));

    // The pedal's own record of the same transfer: the length it was told beforehand has to equal
    // the sum of the transfers that followed.
    const auto phase = pedal->getSendPhase (0);
    EXPECT_EQ (phase.announcedLength, 10000u);
    EXPECT_EQ (phase.transferSizes, std::vector<int> ({ 4096, 4096, 1808 }));

    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_EQ (readFileBytes (source), fileBytes) << "the user's file is never touched";
}

//==============================================================================
struct ImportFailureCase
{
    const char* name;
    // Called once the pedal is on the bus and before the import starts, so a fault can be in place
    // from the first command or wait for a given block.
    std::function<void (VirtualPedal&)> breakPedal;
    Step expectedStep;
    // The libusb code expected in the outcome, or 0 where the import gives up for a reason that is
    // not a USB error.
    int expectedError;

    /** Whether the pedal heard a SendWavData command. */
    bool announced;

    // GoogleTest finds this overload through the argument's type and prints the case's name in
    // place of the raw bytes of the struct.
    friend void PrintTo (const ImportFailureCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ImportFailureTest : public ImportPhraseTest,
                          public ::testing::WithParamInterface<ImportFailureCase>
{
};

TEST_P (ImportFailureTest, SaysWhichStepFailedAndRemovesTheDecodedCopy)
{
    addPedal();
    GetParam().breakPedal (*pedal);
    const auto source = writeWavInPedalFormat (10000);
    RecordingReport report;

    const auto outcome = import (source, report);

    EXPECT_EQ (outcome.failedStep, GetParam().expectedStep);
    EXPECT_EQ (outcome.libusbError, GetParam().expectedError);
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_EQ (readFileBytes (source), fileBytes);

    const auto record = pedal->getRecord (false);
    // Counting the commands, instead of looking for one, also shows that a failed data phase is
    // not followed by a second announcement.
    const auto announcements = std::count_if (record.commands.begin(), record.commands.end(), [] (const auto& command)
                                              {
                                                  return command.opcode == (std::uint32_t) PedalCommandKind::sendWavData;
                                              });
    EXPECT_EQ (announcements, GetParam().announced ? 1 : 0);
    EXPECT_FALSE (pedal->getSlot (0).has_value()) << "no phrase landed in the slot";
}

INSTANTIATE_TEST_SUITE_P (
    Faults,
    ImportFailureTest,
    ::testing::Values (
        ImportFailureCase { "OverCapacitySendsNothing",
                            [] (VirtualPedal& p)
                            {
                                // The 10000-byte file holds (10000 - 44) / 4 = 2489 stereo frames,
                                // well over a limit of 1000, so the import must end before it
                                // announces anything.
                                auto format = p.getWavInfo();
                                format.maxSamples = 1000;
                                p.setWavInfo (format);
                            },
                            Step::capacity,
                            0,
                            false },
        ImportFailureCase { "StalledBlock",
                            [] (VirtualPedal& p)
                            {
                                // The first block of 4096 bytes gets through and the next one
                                // stalls, which libusb reports as a pipe error. The command came
                                // before the data, hence announced is true.
                                PedalDataPhaseFault fault;
                                fault.stallAfterBlocks = 1;
                                p.setDataPhaseFault (PedalDataDirection::fromHost, fault);
                            },
                            Step::dataPhase,
                            LIBUSB_ERROR_PIPE,
                            true },
        ImportFailureCase { "VanishedMidPhrase",
                            [] (VirtualPedal& p)
                            {
                                PedalDataPhaseFault fault;
                                fault.vanishAfterBlocks = 1;
                                p.setDataPhaseFault (PedalDataDirection::fromHost, fault);
                            },
                            Step::dataPhase,
                            LIBUSB_ERROR_NO_DEVICE,
                            true },
        ImportFailureCase { "UnusableFormat",
                            [] (VirtualPedal& p)
                            {
                                // The format is rejected during the handshake, although the USB
                                // exchange itself worked, so the error stays 0.
                                auto format = p.getWavInfo();
                                format.bitsPerSample = 12;
                                p.setWavInfo (format);
                            },
                            Step::handshake,
                            0,
                            false },
        ImportFailureCase { "NotOnTheBus", [] (VirtualPedal& p)
                            {
                                // Gone before the import begins, the pedal fails the open with
                                // NOT_FOUND; the one that vanishes after a block gives NO_DEVICE
                                // in the data phase.
                                p.unplug();
                            },
                            Step::open,
                            LIBUSB_ERROR_NOT_FOUND,
                            false }),
    [] (const auto& info)
    {
        // GoogleTest appends this to the test's name, so the names must be unique and free of
        // spaces and punctuation.
        return std::string (info.param.name);
    });

//==============================================================================
TEST_F (ImportPhraseTest, AMissingFileCausesNoUsbTraffic)
{
    addPedal();

    // A path that does not exist, a directory, and a default-constructed File with an empty path:
    // all three must fail at the input step, before even the connecting stage is reported.
    for (const auto& source : { folder.getChildFile ("missing.wav"), folder, juce::File() })
    {
        SCOPED_TRACE (source.getFullPathName());
        RecordingReport report;
        const auto outcome = import (source, report);

        EXPECT_EQ (outcome.failedStep, Step::input);
        EXPECT_TRUE (report.stages.empty());
    }

    EXPECT_EQ (pedal->getRecord (false).opens, 0);
}

TEST_F (ImportPhraseTest, AFifoIsRefusedAsNoRegularFileWithoutWaitingForAWriter)
{
    addPedal();
    const auto fifo = folder.getChildFile ("take.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Should the import wait in open() for a writer, this thread becomes one, so that the test fails
    // instead of hanging; the import that does not wait never meets it.
    std::mutex mutex;
    std::condition_variable importEnded;
    // Both flags are guarded by the mutex while the thread runs. No fatal assertion may stand
    // between the thread's start and its join, as returning early would destroy a joinable thread
    // and terminate the program.
    auto ended = false;
    auto hadToUnblock = false;

    std::thread unblocker ([&]
                           {
                               std::unique_lock<std::mutex> lock (mutex);

                               // The wait releases the mutex, so the test can set ended. Checking
                               // the flag also covers an import that finishes before this thread
                               // starts waiting, when the notification would otherwise be lost.
                               if (importEnded.wait_for (lock, std::chrono::seconds (60), [&]
                                                         {
                                                             return ended;
                                                         }))
                                   return;

                               hadToUnblock = true;
                               // With O_NONBLOCK the open fails at once if no reader is there, so
                               // this thread cannot hang in its turn. If the import is waiting,
                               // the open succeeds and releases it, and the close then gives it
                               // end of file.
                               const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

                               if (fd >= 0)
                                   ::close (fd);
                           });

    RecordingReport report;
    const auto outcome = import (fifo, report);

    {
        const std::lock_guard<std::mutex> lock (mutex);
        ended = true;
    }

    importEnded.notify_one();
    // Joining first makes it safe to read hadToUnblock without the lock, and keeps the locals
    // alive for as long as the thread uses them.
    unblocker.join();

    EXPECT_FALSE (hadToUnblock) << "the import waited for a writer";
    EXPECT_EQ (outcome.failedStep, Step::input);
    EXPECT_EQ (outcome.inputProblem, InputFileCheck::Problem::notRegularFile);
    EXPECT_EQ (outcome.detail, fifo.getFullPathName());
    EXPECT_TRUE (report.stages.empty());
    EXPECT_EQ (pedal->getRecord (false).opens, 0);
}

TEST_F (ImportPhraseTest, ATwoHourInputIsRefusedWithTheSizeItWouldHaveBeforeAnythingIsDecoded)
{
    addPedal();

    // 48 kHz, so that it must be resampled into the pedal's 44.1 kHz, with a header that claims two
    // hours while the file holds one second: decoding it would have found it damaged instead.
    const auto source = folder.getChildFile ("two-hours.wav");
    auto bytes = AudioFixtures::makeWavBytes (48000, 2, 16, 44 + 48000 * 4);
    const juce::uint32 claimedDataSize = 2u * 3600u * 48000u * 4u;

    // Overwrites the data chunk's size, which is little-endian at offset 40 of the 44-byte header.
    // 1382400000 is 0x5265C000, so the bytes become 00 C0 65 52.
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (40 + i)] = (std::uint8_t) (claimedDataSize >> (8 * i));

    writeFileBytes (source, bytes);
    RecordingReport report;

    const auto outcome = import (source, report);

    int numDecodedSamples = 0;
    // The expected size comes from the converter's own calculation, so the test follows its
    // rounding: about 317.5 million frames of four bytes, against a limit of 10584000 bytes, which
    // is one minute.
    ASSERT_TRUE (AudioFileConverter::computeOutputSampleCount (48000.0, 2 * 3600 * 48000, 44100.0, numDecodedSamples));
    EXPECT_EQ (outcome.failedStep, Step::capacity);
    EXPECT_EQ (outcome.byteCount, 104 + (juce::int64) numDecodedSamples * 4);
    EXPECT_EQ (outcome.byteLimit, 44100 * 2 * 60 * 2);
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
}

TEST_F (ImportPhraseTest, AnUnreadableInputIsAConversionFailureWithItsReason)
{
    addPedal();
    const auto source = folder.getChildFile ("noise.wav");
    writeFileBytes (source, makePhraseBytes (3000));
    RecordingReport report;

    const auto outcome = import (source, report);

    EXPECT_EQ (outcome.failedStep, Step::conversion);
    EXPECT_EQ (outcome.conversionFailure, AudioFileConverter::Failure::inputNotReadable);
    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
}

TEST_F (ImportPhraseTest, ARefusedInputLeavesNoDecodedFileBehind)
{
    addPedal();
    auto cutShort = AudioFixtures::makeWavBytes (44100, 2, 16, 10000);
    // The header still promises 9956 bytes of audio while only 2956 are left, so the file looks
    // right until its length is checked against its contents.
    cutShort.resize (3000);

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };

    for (const auto& testCase : { Case { "noise", makePhraseBytes (3000) }, Case { "cut-short", cutShort }, Case { "empty", {} } })
    {
        SCOPED_TRACE (testCase.name);
        const auto source = folder.getChildFile (juce::String (testCase.name) + ".wav");
        // Creating the file first matters for the empty case, which writes nothing: it must exist
        // with zero length to get past the input step and fail in the conversion.
        ASSERT_TRUE (source.create().wasOk());

        if (! testCase.bytes.empty())
            writeFileBytes (source, testCase.bytes);
        RecordingReport report;

        const auto outcome = import (source, report);

        EXPECT_EQ (outcome.failedStep, Step::conversion);
        EXPECT_TRUE (getDecodedFiles().isEmpty()) << getDecodedFiles()[0].getFullPathName();
    }

    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
}

TEST_F (ImportPhraseTest, ImportsSideBySideNeverShareADecodedFile)
{
    addPedal();
    const auto source = writeWavInPedalFormat (10000);

    // What another import, of this program or of the command line, is decoding at the same time, under
    // the very name this one is given.
    juce::File privateFolder;
    ASSERT_TRUE (getPrivatePhraseFolder (privateFolder).wasOk());
    const auto othersFile = privateFolder.getChildFile (decodedName);
    ASSERT_TRUE (othersFile.replaceWithText ("another import's phrase"));

    RecordingReport report;
    std::vector<juce::File> seenWhileSending;
    // The folder has to be listed during the import, because the import's own copy is gone by the
    // time it returns.
    report.onPhraseToSend = [&]
    {
        // Each import's copy has its lock file beside it.
        for (const auto& file : getDecodedFiles())
            if (! file.getFileName().endsWith (".lock"))
                seenWhileSending.push_back (file);
    };

    ASSERT_TRUE (import (source, report).succeeded());

    EXPECT_EQ (othersFile.loadFileAsString(), "another import's phrase");
    // The list includes lock files, so this shows that the import removed its lock along with its
    // copy and left the other file alone.
    EXPECT_EQ (getDecodedFiles(), juce::Array<juce::File> ({ othersFile }));

    // This import decoded into a file of its own beside it, private to the user, and named after the
    // program that made it.
    ASSERT_EQ (seenWhileSending.size(), 2u);
    // The order in which the folder is listed is not relied on; whichever entry is not the other
    // import's file is this one's.
    const auto ownFile = seenWhileSending[0] == othersFile ? seenWhileSending[1] : seenWhileSending[0];
    EXPECT_NE (ownFile, othersFile);
    // For a decodedName of "transfer-test-5.wav" the file's name must start with
    // "transfer-test-5-".
    EXPECT_TRUE (ownFile.getFileName().startsWith (decodedName.upToLastOccurrenceOf (".wav", false, true) + "-")) << ownFile.getFileName();
    EXPECT_FALSE (ownFile.exists());

    // The test put this file into the private folder itself, so it has to take it out again.
    EXPECT_TRUE (othersFile.deleteFile());
}

TEST_F (ImportPhraseTest, AStopAfterABlockEndsTheDataPhaseThere)
{
    addPedal();
    const auto source = writeWavInPedalFormat (10000);
    RecordingReport report;
    report.stopAfterBlocks = 1;

    const auto outcome = import (source, report);

    EXPECT_EQ (outcome.failedStep, Step::stopped);
    // The block that was under way is completed and counted, so the outcome reports 4096 of the
    // 10000 bytes.
    EXPECT_EQ (outcome.bytesTransferred, 4096u);
    EXPECT_FALSE (pedal->getSlot (0).has_value()) << "an incomplete phrase does not land in the slot";
    EXPECT_TRUE (getDecodedFiles().isEmpty());
}
} // namespace
