#include "TransferTestBus.h"
#include "protocol/PedalExchange.h"
#include "ui/AudioFixtures.h"
#include "usb/LibUSBDevice.h"

namespace
{
using Step = TransferOutcome::Step;

/** The pedal keeps a phrase it was asked for queued until it is read, and takes everything after a phrase
    it was told of as that phrase's bytes: a transfer that ends early must not leave it so. */
class StopRecoveryTest : public TransferTest
{
protected:
    void SetUp() override
    {
        TransferTest::SetUp();
        addPedal();
        oldPhrase = makePhraseBytes (10000);
        otherPhrase = makePhraseBytes (7000);
        std::reverse (otherPhrase.begin(), otherPhrase.end());
        pedal->setSlot (0, oldPhrase);
        pedal->setSlot (1, otherPhrase);
    }

    /** Exports slot 1 and checks every byte: the pedal answers its commands as it should. */
    void expectThePedalServesTheNextExport()
    {
        const auto destination = folder.getChildFile ("next.wav");
        destination.deleteFile();
        RecordingReport report;

        const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 1, destination, report);

        ASSERT_TRUE (outcome.succeeded()) << "step " << (int) outcome.failedStep << ", " << PedalExchange::formatErrorCode (outcome.libusbError);
        EXPECT_EQ (readFileBytes (destination), otherPhrase);
    }

    /** Opens the pedal as the program does and runs the handshake, for a peer that then goes away. */
    std::unique_ptr<LibUSBDevice> openAsAnotherProgram()
    {
        auto device = std::make_unique<LibUSBDevice> (getPedal().context);
        const auto& entry = getPedal().device;
        EXPECT_TRUE (device->open (entry.vendorId, entry.productId, entry.busNumber, entry.deviceAddress) && device->configure());
        EXPECT_TRUE (PedalExchange::runHandshake (*device).succeeded());
        return device;
    }

    std::vector<std::uint8_t> oldPhrase, otherPhrase;
};

//==============================================================================
TEST_F (StopRecoveryTest, AStopAtAnyPointLeavesThePedalReadyForTheNextTransfer)
{
    const auto source = folder.getChildFile ("phrase.wav");
    writeFileBytes (source, AudioFixtures::makeWavBytes (44100, 2, 16, 10000));

    for (const bool isImport : { false, true })
    {
        // 0: before the data phase (the request, or the announcement after decoding); then after a block.
        for (const int stopAfterBlocks : { 0, 1, 2 })
        {
            SCOPED_TRACE ((isImport ? "import, stop after " : "export, stop after ") + std::to_string (stopAfterBlocks) + " blocks");

            // The last case's check left the pedal idle, so clearing its record (which also ends any
            // phase) hides nothing.
            pedal->clearRecord();
            RecordingReport report;
            report.stopAfterBlocks = stopAfterBlocks;

            const auto outcome = isImport ? PhraseTransfer::importPhrase (getPedal(), 0, source, "stop-test.wav", report)
                                          : PhraseTransfer::exportPhrase (getPedal(), 0, folder.getChildFile ("take.wav"), report);

            EXPECT_EQ (outcome.failedStep, Step::stopped);
            EXPECT_TRUE (outcome.pedalLeftIdle);
            EXPECT_EQ (outcome.bytesTransferred, (juce::uint32) juce::jmin (stopAfterBlocks * 4096, 10000));
            EXPECT_FALSE (folder.getChildFile ("take.wav").exists());

            const auto record = pedal->getRecord (false);

            if (stopAfterBlocks == 0)
            {
                // Nothing is asked for or announced that would then have to be read or sent to its end.
                EXPECT_TRUE (record.readPhases.empty());
                EXPECT_TRUE (record.sendPhases.empty());
                EXPECT_FALSE (outcome.slotTouched);
            }
            else
            {
                EXPECT_EQ (outcome.slotTouched, isImport);
                EXPECT_EQ (record.resets, isImport ? 1 : 0) << "an export reads the rest of its phrase instead";
            }

            // This pedal stores a phrase only once all of it has come: the slot keeps its old one.
            EXPECT_EQ (pedal->getSlot (0), oldPhrase);
            expectThePedalServesTheNextExport();
        }
    }
}

TEST_F (StopRecoveryTest, APedalLeftMidPhraseByAnotherProgramIsBroughtBackBeforeTheFirstCommand)
{
    {
        // A phrase asked for and read one block of: the rest waits in the pedal.
        auto device = openAsAnotherProgram();
        const auto request = PedalExchange::requestPhrase (*device, 0);
        ASSERT_TRUE (request.succeeded());
        std::vector<juce::uint8> firstBlock (4096);
        ASSERT_EQ (device->read (firstBlock.data(), 4096), 4096);
    }

    // (The record is not cleared here: clearing it ends the pedal's phases too.)
    expectThePedalServesTheNextExport();
    EXPECT_EQ (pedal->getRecord (false).resets, 0) << "reading out what was queued is enough";

    {
        // A phrase announced and sent one block of: the pedal waits for the rest.
        auto device = openAsAnotherProgram();
        PedalExchange::announcePhrase (*device, 0, 10000);
        const auto block = makePhraseBytes (4096);
        ASSERT_EQ (device->write (block.data(), 4096, 1000), 4096);
    }

    expectThePedalServesTheNextExport();
    EXPECT_EQ (pedal->getRecord (false).resets, 1) << "only a port reset ends a phase the pedal waits for";
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
}
} // namespace
