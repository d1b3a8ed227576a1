/*
 * Runs whole exchanges of PedalExchange over an opened LibUSBDevice and compares what they return
 * with what the test pedal recorded. An exchange has a fixed order: the handshake, then either
 * requestPhrase and readPhraseData, or announcePhrase and sendPhraseData. Faults set on the pedal
 * beforehand change its replies or interrupt its data phase. The transfer callback is logged, so
 * progress can be checked transfer by transfer as well as by the total.
 */
#include "protocol/PedalExchange.h"
#include "UsbTestBus.h"
#include "usb/LibUSBDevice.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace UsbTestBus;

namespace
{
using Bytes = std::vector<juce::uint8>;

// Also written as a single byte into the expected commands below, so it has to stay under 256.
constexpr juce::uint32 slot = 3;

// Seeded with the size, so a phrase of a given size has the same bytes in each run, and a failure
// can be repeated.
Bytes makePhrase (size_t size)
{
    Bytes phrase (size);
    juce::Random random (static_cast<juce::int64> (size));

    for (auto& byte : phrase)
        byte = (juce::uint8) random.nextInt (256);

    return phrase;
}

/** One exchange's device, opened and configured the way the query and the import job do it. */
class PedalExchangeTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can take a configured
    // device for granted.
    void SetUp() override
    {
        ASSERT_TRUE (device.open (0x9002, 0x0084, 0xFF, 0xFF));
        ASSERT_TRUE (device.configure());
        // One call for each direction, since a selection changes only the side its address belongs
        // to.
        device.selectEndpoint (0x01);
        device.selectEndpoint (0x81);
    }

    // Changes one field of what the pedal reports and keeps the rest. It has to be called before
    // the handshake that is meant to see the new value.
    void setBlockSize (juce::uint32 blockSize)
    {
        auto info = pedal->getWavInfo();
        info.blockSize = blockSize;
        pedal->setWavInfo (info);
    }

    // The order of these members matters: device takes its context from usb while it is being
    // constructed, and in reverse order it is destroyed first, before the context and the pedal.
    ScopedPedal pedal;
    ScopedManager usb;
    LibUSBDevice device { usb.getContext() };
};

/** Remembers the arguments of every call of a data phase's callback. */
struct TransferLog
{
    // One entry for each transfer: the bytes counted before it, then its result, which is a byte
    // count or a libusb error.
    std::vector<std::pair<juce::uint32, int>> calls;

    PedalExchange::TransferCallback callback()
    {
        // The callback holds a pointer to this log, so the log must stay alive and in place until
        // the data phase has ended.
        return [this] (juce::uint32 bytesBefore, int result)
        {
            calls.emplace_back (bytesBefore, result);
        };
    }
};
} // namespace

//==============================================================================
TEST_F (PedalExchangeTest, HandshakeSendsBothShortCommandsAndReadsTheWavInfo)
{
    PedalWavInfo pedalInfo;
    // A pedal that reports no slots must still complete the handshake.
    pedalInfo.recordCount = 0;
    pedalInfo.sampleRate = 48000;
    pedalInfo.bitsPerSample = 24;
    pedalInfo.numChannels = 1;
    pedalInfo.maxSamples = 1234567;
    pedalInfo.blockSize = 8192;
    pedal->setWavInfo (pedalInfo);

    const auto handshake = PedalExchange::runHandshake (device);

    ASSERT_TRUE (handshake.succeeded());
    EXPECT_EQ (handshake.getErrorCode(), 0);
    // The raw result of the read is kept: the number of bytes that came, here the full size of a
    // WavInfo.
    EXPECT_EQ (handshake.wavInfoResult, 24);
    EXPECT_EQ (handshake.wavInfo.recordCount, 0u);
    EXPECT_EQ (handshake.wavInfo.sampleRate, 48000u);
    EXPECT_EQ (handshake.wavInfo.bitsPerSample, 24);
    EXPECT_EQ (handshake.wavInfo.numChannels, 1);
    EXPECT_EQ (handshake.wavInfo.maxSamples, 1234567u);
    EXPECT_EQ (handshake.wavInfo.blockSize, 8192u);

    const auto record = pedal->getRecord();
    ASSERT_EQ (record.commands.size(), 2u);
    // The two commands are eight bytes long and differ only in the fifth, which is 0 for the first
    // and 1 for the second. The longer commands in later tests have 3 there to read a phrase and 2
    // to send one.
    EXPECT_EQ (record.commands[0].wireBytes, (Bytes { 0x43, 0x4D, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00 }));
    EXPECT_EQ (record.commands[1].wireBytes, (Bytes { 0x43, 0x4D, 0x44, 0x00, 0x01, 0x00, 0x00, 0x00 }));

    for (const auto& transfer : record.transfers)
        EXPECT_TRUE (transfer.endpoint == 0x01 || transfer.endpoint == 0x81);
}

TEST_F (PedalExchangeTest, HandshakeNeedsSomeDevInfoAndExactly24BytesOfWavInfo)
{
    struct HandshakeCase
    {
        const char* name;
        int devInfoSize;
        int wavInfoSize; // -1: the pedal's own 24 bytes
        bool wavInfoUnanswered;
        bool succeeds;
        size_t commandsSent;
        int errorCode;
    };

    // Any DevInfo of at least one byte will do, while WavInfo must have its exact size. A reply of
    // the wrong size is no USB error, so the handshake then fails with error code 0; callers have
    // to ask succeeded and not compare the code with zero. After an empty DevInfo the second
    // command is not sent, hence the count of 1.
    const HandshakeCase cases[] {
        { "1-byte DevInfo is enough", 1, -1, false, true, 2, 0 },
        { "empty DevInfo ends it", 0, -1, false, false, 1, 0 },
        { "WavInfo one byte short", 4, 23, false, false, 2, 0 },
        { "WavInfo one byte long", 4, 25, false, false, 2, 0 },
        { "WavInfo never answered", 4, -1, true, false, 2, LIBUSB_ERROR_TIMEOUT },
    };

    for (const auto& handshakeCase : cases)
    {
        SCOPED_TRACE (handshakeCase.name);

        // The cases share one pedal, so the record is cleared and both replies are set again each
        // time; otherwise the command counts would add up and a fault would last into the next
        // case.
        pedal->clearRecord();
        pedal->setDevInfo (Bytes ((size_t) handshakeCase.devInfoSize, 0x5A));

        PedalReplyFault wavInfoFault;
        wavInfoFault.replySize = handshakeCase.wavInfoSize;
        wavInfoFault.noAnswer = handshakeCase.wavInfoUnanswered;
        pedal->setReplyFault (PedalCommandKind::wavInfo, wavInfoFault);

        const auto handshake = PedalExchange::runHandshake (device);

        EXPECT_EQ (handshake.succeeded(), handshakeCase.succeeds);
        EXPECT_EQ (handshake.devInfoResult, handshakeCase.devInfoSize);
        EXPECT_EQ (handshake.getErrorCode(), handshakeCase.errorCode);
        EXPECT_EQ (pedal->getRecord (false).commands.size(), handshakeCase.commandsSent);
    }
}

TEST_F (PedalExchangeTest, HandshakeReportsTheTimeoutOfAPedalThatSaysNothing)
{
    PedalReplyFault silence;
    silence.noAnswer = true;
    pedal->setReplyFault (PedalCommandKind::devInfo, silence);

    const auto handshake = PedalExchange::runHandshake (device);

    EXPECT_FALSE (handshake.succeeded());
    EXPECT_EQ (handshake.devInfoResult, LIBUSB_ERROR_TIMEOUT);
    // Here the code comes from the DevInfo read, and in the unanswered case of the test above from
    // the WavInfo read: getErrorCode gives the error of the step that failed.
    EXPECT_EQ (handshake.getErrorCode(), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ (PedalExchange::formatErrorCode (handshake.getErrorCode()), "Error Code fffffff9");
}

//==============================================================================
TEST_F (PedalExchangeTest, ReadingAPhraseMovesItInBlocksWithAShorterLastOne)
{
    struct ReadCase
    {
        size_t dataLength;
        juce::uint32 blockSize;
        std::vector<int> expectedReads;
    };

    // 10000 is 2 x 4096 + 1808, so the last read asks for 1808. At 8192 the blocks come out even,
    // and no empty read may follow. A single byte in blocks of one is the smallest phrase that
    // still needs a transfer.
    const ReadCase cases[] {
        { 10000, 4096, { 4096, 4096, 1808 } },
        { 8192, 4096, { 4096, 4096 } },
        { 100, 4096, { 100 } },
        { 1, 1, { 1 } },
        { 1000, 512, { 512, 488 } },
    };

    for (const auto& readCase : cases)
    {
        SCOPED_TRACE (std::to_string (readCase.dataLength) + " bytes in blocks of " + std::to_string (readCase.blockSize));

        const auto phrase = makePhrase (readCase.dataLength);
        pedal->setSlot (slot, phrase);
        setBlockSize (readCase.blockSize);
        // Cleared after the slot and block size are set and before the handshake, so the record
        // holds exactly three commands: two of the handshake and the request.
        pedal->clearRecord();

        ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
        const auto request = PedalExchange::requestPhrase (device, slot);
        ASSERT_TRUE (request.succeeded());
        // Fatal, because the buffer is sized from the case while the read below is given the
        // length the pedal reported.
        ASSERT_EQ (request.dataLength, readCase.dataLength);

        // A guard zone behind the buffer shows any read that writes past it.
        Bytes buffer (readCase.dataLength + 64, 0xEE);
        TransferLog log;
        const auto result = PedalExchange::readPhraseData (device, buffer.data(), request.dataLength, readCase.blockSize, log.callback());

        EXPECT_TRUE (result.succeeded());
        EXPECT_EQ (result.bytesTransferred, readCase.dataLength);
        EXPECT_EQ (Bytes (buffer.begin(), buffer.begin() + (long) readCase.dataLength), phrase);
        EXPECT_EQ (Bytes (buffer.begin() + (long) readCase.dataLength, buffer.end()), Bytes (64, 0xEE));

        const auto record = pedal->getRecord();
        ASSERT_EQ (record.readPhases.size(), 1u);
        EXPECT_EQ (record.readPhases[0].requestedSizes, readCase.expectedReads);
        EXPECT_TRUE (record.readPhases[0].complete);

        ASSERT_EQ (record.commands.size(), 3u);
        // The request has 16 bytes: after the code 3 comes the slot as a little-endian word, and
        // the last word stays zero.
        EXPECT_EQ (record.commands[2].wireBytes, (Bytes { 0x43, 0x4D, 0x44, 0x00, 0x03, 0x00, 0x00, 0x00, slot, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }));

        ASSERT_EQ (log.calls.size(), readCase.expectedReads.size());
        juce::uint32 bytesBefore = 0;

        for (size_t index = 0; index < log.calls.size(); ++index)
        {
            // The callback gets the count from before the transfer. For 10000 bytes the calls are
            // (0, 4096), (4096, 4096) and (8192, 1808).
            EXPECT_EQ (log.calls[index], std::make_pair (bytesBefore, readCase.expectedReads[index]));
            bytesBefore += (juce::uint32) readCase.expectedReads[index];
        }
    }
}

TEST_F (PedalExchangeTest, AnEmptySlotHasNoDataPhase)
{
    pedal->clearSlot (slot);

    ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
    const auto request = PedalExchange::requestPhrase (device, slot);
    // An empty slot is a valid answer with length 0, not a failed request.
    ASSERT_TRUE (request.succeeded());
    EXPECT_EQ (request.dataLength, 0u);

    TransferLog log;
    // With a length of 0 the buffer is not touched, so null will do, and neither a transfer nor a
    // callback takes place.
    const auto result = PedalExchange::readPhraseData (device, nullptr, 0, 4096, log.callback());
    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (result.bytesTransferred, 0u);
    EXPECT_TRUE (log.calls.empty());
}

TEST_F (PedalExchangeTest, AShortLastReadCountsWholeAndNoReadGoesPastTheBuffer)
{
    // The pedal hands out at most 1000 bytes per read: full blocks count what came, the tail counts whole.
    const auto phrase = makePhrase (10000);
    pedal->setSlot (slot, phrase);

    PedalDataPhaseFault smallPieces;
    smallPieces.pieceSize = 1000;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, smallPieces);

    ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
    ASSERT_EQ (PedalExchange::requestPhrase (device, slot).dataLength, 10000u);

    // Zeros where the phrase goes and 0xEE behind it, so bytes that were not read can be told from
    // the guard zone.
    Bytes buffer (10000 + 64, 0);
    std::fill (buffer.begin() + 10000, buffer.end(), 0xEE);
    // The callback is optional; an empty one is accepted.
    const auto result = PedalExchange::readPhraseData (device, buffer.data(), 10000, 4096, nullptr);

    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (result.bytesTransferred, 10000u);
    // Six reads of 4096 bring 1000 bytes each, which leaves 4000. That is less than a block, so
    // the seventh read asks for just 4000, gets 1000 and is counted as 4000. The total is
    // therefore 10000, although 7000 bytes arrived.
    EXPECT_EQ (pedal->getRecord().readPhases.at (0).requestedSizes, (std::vector<int> { 4096, 4096, 4096, 4096, 4096, 4096, 4000 }));
    EXPECT_EQ (Bytes (buffer.begin(), buffer.begin() + 7000), Bytes (phrase.begin(), phrase.begin() + 7000));
    EXPECT_EQ (Bytes (buffer.begin() + 7000, buffer.begin() + 10000), Bytes (3000, 0)) << "the unread tail stays as the caller left it";
    EXPECT_EQ (Bytes (buffer.begin() + 10000, buffer.end()), Bytes (64, 0xEE));
}

TEST_F (PedalExchangeTest, AFailedReadEndsTheDataPhaseWithItsError)
{
    struct FailureCase
    {
        const char* name;
        PedalDataPhaseFault fault;
        int expectedError;
        juce::uint32 expectedBytes;
    };

    PedalDataPhaseFault stall;
    stall.stallAfterBlocks = 1;
    PedalDataPhaseFault silence;
    silence.stopAfterBlocks = 2;
    PedalDataPhaseFault vanish;
    vanish.vanishAfterBlocks = 1;

    // The bytes expected are the blocks let through before the fault: one block is 4096, two are
    // 8192. The block that fails adds nothing.
    const FailureCase cases[] {
        { "stall", stall, LIBUSB_ERROR_PIPE, 4096 },
        { "silence", silence, LIBUSB_ERROR_TIMEOUT, 8192 },
        { "vanish", vanish, LIBUSB_ERROR_NO_DEVICE, 4096 },
    };

    for (const auto& failureCase : cases)
    {
        SCOPED_TRACE (failureCase.name);

        // Each case gets a pedal of its own, since a stalled or vanished one would be of no use to
        // the next. It sits at address 9, because the fixture's pedal has the same ids and only
        // the place tells them apart.
        ScopedPedal otherPedal ([]
                                {
                                    PedalDeviceConfig config;
                                    config.deviceAddress = 9;
                                    return config;
                                }());
        LibUSBDevice otherDevice (usb.getContext());
        // Tries again for up to 30 seconds, as a pedal that has just joined the bus may not be
        // visible to the existing context at once.
        ASSERT_TRUE (pumpMessagesUntil ([&]
                                        {
                                            return otherDevice.open (0x9002, 0x0084, 1, 9);
                                        },
                                        std::chrono::seconds (30)));
        ASSERT_TRUE (otherDevice.configure());

        otherPedal->setSlot (slot, makePhrase (20000));
        otherPedal->setDataPhaseFault (PedalDataDirection::toHost, failureCase.fault);

        ASSERT_TRUE (PedalExchange::runHandshake (otherDevice).succeeded());
        ASSERT_EQ (PedalExchange::requestPhrase (otherDevice, slot).dataLength, 20000u);

        Bytes buffer (20000);
        TransferLog log;
        const auto result = PedalExchange::readPhraseData (otherDevice, buffer.data(), 20000, 4096, log.callback());

        EXPECT_EQ (result.errorCode, failureCase.expectedError);
        EXPECT_EQ (result.bytesTransferred, failureCase.expectedBytes);
        ASSERT_FALSE (log.calls.empty());
        // The failed transfer is reported to the callback as well, with the error code in place of
        // a byte count, so a listener must expect negative results.
        EXPECT_EQ (log.calls.back(), std::make_pair (failureCase.expectedBytes, failureCase.expectedError));
    }
}

//==============================================================================
TEST_F (PedalExchangeTest, SendingAPhraseAnnouncesItsLengthThenWritesItInBlocks)
{
    const auto phrase = makePhrase (10000);

    ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
    // The result is that of reading the pedal's answer: eight bytes here, and a timeout code when
    // the pedal stays silent, as in the next test.
    EXPECT_EQ (PedalExchange::announcePhrase (device, slot, (juce::uint32) phrase.size()), 8);

    TransferLog log;
    const auto result = PedalExchange::sendPhraseData (device, phrase.data(), (juce::uint32) phrase.size(), 4096, log.callback());

    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (result.bytesTransferred, 10000u);
    EXPECT_EQ (log.calls, (std::vector<std::pair<juce::uint32, int>> { { 0, 4096 }, { 4096, 4096 }, { 8192, 1808 } }));

    const auto record = pedal->getRecord();
    ASSERT_EQ (record.commands.size(), 3u);
    // The code is 2, the slot follows, and the last word is the length: 10000 is 0x2710, sent as
    // 10 27 00 00.
    EXPECT_EQ (record.commands[2].wireBytes, (Bytes { 0x43, 0x4D, 0x44, 0x00, 0x02, 0x00, 0x00, 0x00, slot, 0x00, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00 }));

    ASSERT_EQ (record.sendPhases.size(), 1u);
    EXPECT_EQ (record.sendPhases[0].announcedLength, 10000u);
    EXPECT_EQ (record.sendPhases[0].transferSizes, (std::vector<int> { 4096, 4096, 1808 }));
    EXPECT_TRUE (record.sendPhases[0].complete);
    // The recorded sizes only show how the data was cut up; this shows that the bytes arrived
    // unchanged and in order.
    EXPECT_EQ (pedal->getSlot (slot), phrase);
}

TEST_F (PedalExchangeTest, TheSendDataPhaseStartsEvenWhenThePedalIgnoresTheAnnouncement)
{
    PedalReplyFault silence;
    // Only the answer is held back. The pedal still takes in the announcement, or it could not
    // store the phrase in the right slot below.
    silence.noAnswer = true;
    pedal->setReplyFault (PedalCommandKind::sendWavData, silence);

    const auto phrase = makePhrase (5000);

    ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
    EXPECT_EQ (PedalExchange::announcePhrase (device, slot, (juce::uint32) phrase.size()), LIBUSB_ERROR_TIMEOUT);

    // Sending does not depend on the result of the announcement, so a caller may go on after a
    // timeout.
    const auto result = PedalExchange::sendPhraseData (device, phrase.data(), (juce::uint32) phrase.size(), 4096, nullptr);

    EXPECT_TRUE (result.succeeded());
    EXPECT_EQ (pedal->getSlot (slot), phrase);
}

TEST_F (PedalExchangeTest, DataWritesWaitLongerThanACommand)
{
    // Each block takes the pedal longer than the one second a command may take.
    PedalDataPhaseFault slowPedal;
    slowPedal.delayPerBlockMs = 1300;
    pedal->setDataPhaseFault (PedalDataDirection::fromHost, slowPedal);

    // 6000 bytes make two blocks, 4096 and 1904. With 1300 ms for each, both writes outlast a
    // one-second limit, so the phrase gets through only if data writes have a longer one.
    const auto phrase = makePhrase (6000);

    ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
    // The result is left unchecked because this test is about the data phase that follows.
    PedalExchange::announcePhrase (device, slot, (juce::uint32) phrase.size());
    const auto result = PedalExchange::sendPhraseData (device, phrase.data(), (juce::uint32) phrase.size(), 4096, nullptr);

    EXPECT_TRUE (result.succeeded()) << PedalExchange::formatErrorCode (result.errorCode);
    EXPECT_EQ (pedal->getSlot (slot), phrase);
}

TEST_F (PedalExchangeTest, AFailedWriteEndsTheSendDataPhaseWithItsError)
{
    PedalDataPhaseFault stall;
    stall.stallAfterBlocks = 1;
    pedal->setDataPhaseFault (PedalDataDirection::fromHost, stall);

    const auto phrase = makePhrase (10000);

    ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
    PedalExchange::announcePhrase (device, slot, (juce::uint32) phrase.size());
    const auto result = PedalExchange::sendPhraseData (device, phrase.data(), (juce::uint32) phrase.size(), 4096, nullptr);

    // The first block goes through and the second meets the stall, which libusb reports as a pipe
    // error.
    EXPECT_EQ (result.errorCode, LIBUSB_ERROR_PIPE);
    EXPECT_EQ (result.bytesTransferred, 4096u);
    // The pedal lists the refused block too, so there are two sizes here but only one block in the
    // byte count. There is no third: sending stops at the first error.
    EXPECT_EQ (pedal->getRecord (false).sendPhases.at (0).transferSizes, (std::vector<int> { 4096, 4096 }));
}

//==============================================================================
TEST_F (PedalExchangeTest, ABlockSizeOfZeroEndsEitherDataPhaseWithAnErrorAndNoTransfer)
{
    // Set before the handshake, because the block size used below is the one the handshake
    // reports.
    setBlockSize (0);
    const auto phrase = makePhrase (3000);
    pedal->setSlot (slot, phrase);

    const auto handshake = PedalExchange::runHandshake (device);
    // A block size of zero does not fail the handshake; it is passed on as it came, and the data
    // phases have to deal with it.
    ASSERT_TRUE (handshake.succeeded());
    ASSERT_EQ (handshake.wavInfo.blockSize, 0u);

    ASSERT_EQ (PedalExchange::requestPhrase (device, slot).dataLength, 3000u);
    Bytes buffer (3000);
    TransferLog readLog;
    // Blocks of zero bytes would never bring the remaining length down, so the phase has to end
    // before its first transfer, without a callback.
    const auto readResult = PedalExchange::readPhraseData (device, buffer.data(), 3000, handshake.wavInfo.blockSize, readLog.callback());

    EXPECT_EQ (readResult.errorCode, PedalExchange::stalledDataPhaseError);
    // Together with the line above this ties the constant to LIBUSB_ERROR_IO, so it can be shown
    // like other libusb errors.
    EXPECT_EQ (readResult.errorCode, LIBUSB_ERROR_IO);
    EXPECT_EQ (readResult.bytesTransferred, 0u);
    EXPECT_TRUE (readLog.calls.empty());

    // The 3000 bytes of the read were not fetched, yet the pedal accepts the next command, so both
    // directions can be tried in one session.
    PedalExchange::announcePhrase (device, slot, (juce::uint32) phrase.size());
    TransferLog sendLog;
    const auto sendResult = PedalExchange::sendPhraseData (device, phrase.data(), (juce::uint32) phrase.size(), handshake.wavInfo.blockSize, sendLog.callback());

    EXPECT_EQ (sendResult.errorCode, LIBUSB_ERROR_IO);
    EXPECT_EQ (sendResult.bytesTransferred, 0u);
    EXPECT_TRUE (sendLog.calls.empty());
    // The announcement did open a send phase, since at would throw without one, but no data
    // followed it.
    EXPECT_TRUE (pedal->getRecord (false).sendPhases.at (0).transferSizes.empty());
}

TEST_F (PedalExchangeTest, FullReadsThatKeepBringingNothingEndTheDataPhaseWithAnError)
{
    // After one good block every read comes back empty; a loop that counts only what arrived would ask
    // for ever.
    PedalDataPhaseFault emptyReads;
    emptyReads.emptyReadsAfterBlocks = 1;
    pedal->setDataPhaseFault (PedalDataDirection::toHost, emptyReads);

    // After the first block 5904 bytes remain, more than a block, so the empty reads are
    // full-sized ones. A phrase with less than a block left would have the next read taken as the
    // tail, which counts whole and ends the phase.
    const auto phrase = makePhrase (10000);
    pedal->setSlot (slot, phrase);

    ASSERT_TRUE (PedalExchange::runHandshake (device).succeeded());
    ASSERT_EQ (PedalExchange::requestPhrase (device, slot).dataLength, 10000u);

    Bytes buffer (10000);
    TransferLog log;
    const auto result = PedalExchange::readPhraseData (device, buffer.data(), 10000, 4096, log.callback());

    // An empty read is no error to libusb, so the code comes from PedalExchange itself once it
    // gives up.
    EXPECT_EQ (result.errorCode, PedalExchange::stalledDataPhaseError);
    EXPECT_EQ (result.bytesTransferred, 4096u);

    std::vector<std::pair<juce::uint32, int>> expectedCalls { { 0, 4096 } };
    // Each empty read is reported with the count stuck at 4096 and a result of 0. Their number is
    // taken from the constant, so the test follows when the limit is changed.
    expectedCalls.insert (expectedCalls.end(), (size_t) PedalExchange::maxEmptyTransfersInARow, { 4096, 0 });
    EXPECT_EQ (log.calls, expectedCalls);
}
