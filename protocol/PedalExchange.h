#pragma once

#include "CommandPacket.h"
#include "ReadDataReply.h"
#include "WavInfo.h"
#include "usb/BulkTransport.h"

#include <functional>
#include <libusb.h>

//==============================================================================
/**
    The steps of one exchange with the pedal, written once for the device query, the export job, the
    import job and any tool. Each step writes its command, reads the reply and says what happened; the
    callers decide what each outcome means to the user. Every step formats its trace line, which debug
    builds print. The steps talk through a BulkTransport: the program passes the opened LibUSBDevice.

    Results are libusb style: a byte count, or a negative libusb error code.
*/
namespace PedalExchange
{
static constexpr int replyBufferSize = 4096;
static constexpr unsigned int commandTimeoutMs = 1000;
static constexpr unsigned int dataWriteTimeoutMs = 60000;

/** After this many transfers in a row that move nothing, a data phase gives up instead of asking
        the pedal again for ever. */
static constexpr int maxEmptyTransfersInARow = 8;

/** The error a data phase ends with when it cannot make progress: a block size of 0, or
        maxEmptyTransfersInARow transfers in a row that moved nothing. */
static constexpr int stalledDataPhaseError = LIBUSB_ERROR_IO;

/** Commands are built in a zeroed buffer of this size; only the packet's own bytes are sent. */
static constexpr int commandBufferSize = 64;

//==============================================================================
struct HandshakeResult
{
    /** The DevInfo read: bytes received or a negative error. */
    int devInfoResult = 0;

    /** The WavInfo read: bytes received or a negative error; 0 when the step was never reached. */
    int wavInfoResult = 0;

    /** Valid when wavInfoResult is 24. */
    WavInfo wavInfo;

    bool succeeded() const noexcept { return devInfoResult >= 1 && wavInfoResult == WavInfo::wireSize; }

    /** The first negative result, or 0 when the handshake failed on a reply of the wrong size. */
    int getErrorCode() const noexcept;
};

/** opDevInfo then opWavInfo; stops after a DevInfo reply shorter than one byte. */
HandshakeResult runHandshake (BulkTransport& device);

//==============================================================================
struct PhraseRequestResult
{
    /** The ReadDataReply read: bytes received or a negative error. */
    int replyResult = 0;

    /** Valid when replyResult is 8. */
    juce::uint32 dataLength = 0;

    bool succeeded() const noexcept { return replyResult == ReadDataReply::wireSize; }
};

/** opReadWavData for a slot; the reply says how many bytes the data phase will bring. */
PhraseRequestResult requestPhrase (BulkTransport& device, juce::uint32 recordIndex);

/** opSendWavData for a slot and a byte count; returns the reply read's result, which the pedal's
        protocol does not require the host to examine. */
int announcePhrase (BulkTransport& device, juce::uint32 recordIndex, juce::uint32 length);

//==============================================================================
/** Called after every transfer of a data phase with the bytes moved before it and its result. */
using TransferCallback = std::function<void (juce::uint32 bytesBeforeTransfer, int transferResult)>;

/** Asked before every transfer; true ends the data phase there, with stoppedError. */
using StopCheck = std::function<bool()>;

/** The error a data phase ends with when its caller asked it to stop. */
static constexpr int stoppedError = LIBUSB_ERROR_INTERRUPTED;

struct DataPhaseResult
{
    juce::uint32 bytesTransferred = 0;

    /** 0 when every byte moved, otherwise the negative libusb error that ended the phase. */
    int errorCode = 0;

    bool succeeded() const noexcept { return errorCode == 0; }
};

/** Reads dataLength bytes in blockSize pieces into a buffer of at least dataLength bytes. A final
        short piece that does not fail counts as complete. Never writes past dataLength. */
DataPhaseResult readPhraseData (BulkTransport& device,
                                juce::uint8* destination,
                                juce::uint32 dataLength,
                                juce::uint32 blockSize,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop = {});

/** Receives the pieces of a phrase as they arrive: the offset of a piece's first byte in the phrase, its
    bytes and how many count. false ends the data phase there, with stoppedError. */
using PieceReceiver = std::function<bool (juce::uint32 bytesBefore, const juce::uint8* piece, juce::uint32 numBytes)>;

/** Reads dataLength bytes in the same transfers as readPhraseData, through a buffer of one block, handing
    each piece to receivePiece instead of keeping the whole phrase. */
DataPhaseResult receivePhraseData (BulkTransport& device,
                                   juce::uint32 dataLength,
                                   juce::uint32 blockSize,
                                   const PieceReceiver& receivePiece,
                                   const TransferCallback& afterEachTransfer,
                                   const StopCheck& shouldStop = {});

/** Reads and drops the rest of a phrase the pedal was asked for, dataLength bytes in blockSize pieces as
        readPhraseData reads them: the pedal keeps a phrase queued until every byte has been read, and
        answers nothing else before. */
DataPhaseResult discardPhraseData (BulkTransport& device, juce::uint32 dataLength, juce::uint32 blockSize);

/** Sends length bytes in blockSize pieces, each write with the long data timeout. */
DataPhaseResult sendPhraseData (BulkTransport& device,
                                const juce::uint8* source,
                                juce::uint32 length,
                                juce::uint32 blockSize,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop = {});

/** Fills piece with numBytes bytes of the phrase, from its byte bytesBefore on. false ends the data
    phase there, with stoppedError. */
using PieceSource = std::function<bool (juce::uint32 bytesBefore, juce::uint8* piece, juce::uint32 numBytes)>;

/** Sends length bytes in the same transfers as sendPhraseData, through a buffer of one block that
    fillPiece fills before each write, instead of from the whole phrase in memory. */
DataPhaseResult sendPhraseData (BulkTransport& device,
                                juce::uint32 length,
                                juce::uint32 blockSize,
                                const PieceSource& fillPiece,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop = {});

//==============================================================================
/** How long a read waits for bytes nobody asked for before the first command of an exchange: a pedal
        sends what it has queued at once, so a short wait tells a quiet pedal from one with something to say. */
static constexpr unsigned int staleDataTimeoutMs = 50;

/** The most stale bytes read before giving up on a pedal that never falls quiet: more than any
        phrase a pedal holds. */
static constexpr juce::uint32 maxStaleBytes = 1u << 30;

struct StaleDataResult
{
    juce::uint32 bytesDiscarded = 0;

    /** 0 once the pedal fell quiet, otherwise the negative libusb error that ended the reading. */
    int errorCode = 0;
};

/** Reads and drops whatever the pedal has queued from an exchange that ended early (the rest of a
        phrase, a reply nobody read), until it has nothing more to send. */
StaleDataResult discardStaleData (BulkTransport& device);

//==============================================================================
/** "Error Code %08x" with the code as an unsigned 32-bit number: a timeout reads Error Code fffffff9. */
juce::String formatErrorCode (int errorCode);
} // namespace PedalExchange
