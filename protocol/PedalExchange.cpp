/*
 * Runs the pedal's command exchanges and data phases over a BulkTransport. runHandshake comes
 * first; then requestPhrase asks for a phrase and learns its length, or announcePhrase says which
 * slot and how many bytes will follow, and a data phase moves the bytes. Reading and writing share
 * one loop, movePieces, to which readPieces and writePieces hand one function that makes a
 * transfer and one that says how many bytes it counts for. The public data functions differ mainly
 * in whether the phrase lies whole in the caller's memory or passes through one small buffer by
 * way of a callback.
 */
#include "PedalExchange.h"

#include "usb/BulkTransport.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace PedalExchange
{

namespace
{
    /** The trace line of one step; only debug builds print it. */
    void trace (const char* format, int result)
    {
        DBG (juce::String::formatted (format, result));
        juce::ignoreUnused (format, result);
    }

    // Only the packet's own 8 or 16 bytes are sent, not the whole buffer. The callers here merely
    // trace the result and go by the reply they read next.
    int writeCommand (BulkTransport& device, const CommandPacket& packet)
    {
        juce::uint8 commandBuffer[commandBufferSize] = {};
        const auto packetSize = packet.writeTo (commandBuffer);
        return device.write (commandBuffer, packetSize, commandTimeoutMs);
    }

    /** The most one transfer can carry: a transfer counts its bytes in an int. */
    constexpr juce::uint32 largestTransfer = (juce::uint32) std::numeric_limits<int>::max();

    /** The buffer a data phase moves its phrase through one piece at a time; never empty. */
    juce::HeapBlock<juce::uint8> allocatePiece (juce::uint32 length, juce::uint32 blockSize)
    {
        // The size is the same minimum movePieces uses for a piece, taken over the whole length,
        // so each piece fits. A length or block size of 0 still gets one byte.
        return juce::HeapBlock<juce::uint8> (juce::jmax ((juce::uint32) 1, juce::jmin (length, blockSize, largestTransfer)));
    }

    /** Counts transfers that moved nothing; a data phase that keeps getting them would never end. */
    class EmptyTransferCounter final
    {
    public:
        /** True while the phase may go on. */
        bool count (juce::uint32 bytesMoved) noexcept
        {
            // Only an unbroken run counts: a transfer that moves even one byte starts the count
            // again.
            emptyInARow = bytesMoved == 0 ? emptyInARow + 1 : 0;
            return emptyInARow < maxEmptyTransfersInARow;
        }

    private:
        int emptyInARow = 0;
    };
} // namespace

//==============================================================================
int HandshakeResult::getErrorCode() const noexcept
{
    // The earlier step's error wins. A result of 0 means only that no step reported a negative
    // code: a reply of an unexpected size gives 0 too.
    if (devInfoResult < 0)
        return devInfoResult;

    if (wavInfoResult < 0)
        return wavInfoResult;

    return 0;
}

HandshakeResult runHandshake (BulkTransport& device)
{
    HandshakeResult result;
    juce::HeapBlock<juce::uint8> reply (replyBufferSize, true);

    // The command is sent inside the argument of trace. trace is a function, so the argument is
    // evaluated in release builds as well; as a macro that vanishes there it would take the
    // command with it.
    trace ("request devInfo %d bytes\t", writeCommand (device, CommandPacket::makeShort (opDevInfo)));
    result.devInfoResult = device.read (reply, replyBufferSize);
    trace ("read devInfo %d bytes\t\t", result.devInfoResult);

    // Both an error and an empty reply end the handshake here, before the second command goes out.
    if (result.devInfoResult < 1)
        return result;

    trace ("request wav info %d bytes\t", writeCommand (device, CommandPacket::makeShort (opWavInfo)));
    result.wavInfoResult = device.read (reply, replyBufferSize);
    trace ("read wav info %d bytes\t\t", result.wavInfoResult);

    // Only a reply of exactly the expected size is decoded; with another size wavInfo keeps its
    // initial value and wavInfoResult tells why.
    if (result.wavInfoResult == WavInfo::wireSize)
        result.wavInfo = WavInfo::fromBytes (reply);

    return result;
}

//==============================================================================
PhraseRequestResult requestPhrase (BulkTransport& device, juce::uint32 recordIndex)
{
    PhraseRequestResult result;
    juce::HeapBlock<juce::uint8> reply (replyBufferSize, true);

    // The length goes out as 0, since it is the reply that says how many bytes there are to read.
    trace ("request read wav data %d bytes\t", writeCommand (device, CommandPacket::makeLong (opReadWavData, recordIndex, 0)));
    result.replyResult = device.read (reply, replyBufferSize);
    trace ("read read wav data %d bytes\t\t", result.replyResult);

    if (result.succeeded())
        result.dataLength = ReadDataReply::fromBytes (reply).dataLength;

    return result;
}

// Returns what the read of the reply gave, a byte count or an error; the reply's contents are not
// looked at.
int announcePhrase (BulkTransport& device, juce::uint32 recordIndex, juce::uint32 length)
{
    juce::HeapBlock<juce::uint8> reply (replyBufferSize, true);

    trace ("request sent wav data %d bytes\t", writeCommand (device, CommandPacket::makeLong (opSendWavData, recordIndex, length)));
    const auto replyResult = device.read (reply, replyBufferSize);
    trace ("read sent wav data %d bytes\t\t", replyResult);
    return replyResult;
}

//==============================================================================
namespace
{
    /** Moves one piece of a data phase: the transfer's result, or nothing when the phase stops before
        the transfer. */
    using PieceTransfer = std::function<std::optional<int> (juce::uint32 bytesBefore, juce::uint32 pieceSize)>;

    /** How many bytes of a piece whose transfer did not fail count as moved, or nothing when the phase
        stops there. */
    using PieceCount = std::function<std::optional<juce::uint32> (juce::uint32 bytesBefore, juce::uint32 pieceSize, int transferResult)>;

    /** The loop of every data phase, reading or writing: pieces of at most blockSize bytes until length
        bytes have moved, a transfer fails, the caller stops it or it stalls. */
    DataPhaseResult movePieces (juce::uint32 length,
                                juce::uint32 blockSize,
                                const PieceTransfer& transferPiece,
                                const PieceCount& countPiece,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop)
    {
        DataPhaseResult result;

        // A block size of 0 would make each piece empty, so it is reported as a stall before any
        // transfer. A length of 0 passes, and the loop then does not run.
        if (length > 0 && blockSize == 0)
        {
            result.errorCode = stalledDataPhaseError;
            return result;
        }

        EmptyTransferCounter emptyTransfers;

        while (result.bytesTransferred < length)
        {
            // Asked between pieces only: a transfer under way is finished first, and a stop wished
            // for after the last piece has no effect.
            if (shouldStop != nullptr && shouldStop())
            {
                result.errorCode = stoppedError;
                break;
            }

            const auto bytesBefore = result.bytesTransferred;
            // With 150000 bytes and blocks of 65536 the pieces are 65536, 65536 and 18928, as long
            // as each transfer moves its piece whole. After a short one the next piece starts
            // where the counted bytes end.
            const auto pieceSize = juce::jmin (length - bytesBefore, blockSize, largestTransfer);
            const auto transferResult = transferPiece (bytesBefore, pieceSize);

            if (! transferResult.has_value())
            {
                result.errorCode = stoppedError;
                break;
            }

            // Called with the raw result before it is judged, so the callback hears of failed
            // transfers too.
            if (afterEachTransfer != nullptr)
                afterEachTransfer (bytesBefore, *transferResult);

            if (*transferResult < 0)
            {
                result.errorCode = *transferResult;
                break;
            }

            // Reached only with a result of 0 or more, which is what lets the counting functions
            // cast it to unsigned.
            const auto bytesCounted = countPiece (bytesBefore, pieceSize, *transferResult);

            if (! bytesCounted.has_value())
            {
                result.errorCode = stoppedError;
                break;
            }

            // Both counting functions return at most pieceSize, which is at most what remains, so
            // the sum can neither pass length nor overflow.
            result.bytesTransferred += *bytesCounted;

            if (! emptyTransfers.count (*bytesCounted))
            {
                result.errorCode = stalledDataPhaseError;
                break;
            }
        }

        return result;
    }

    /** The reading of a data phase, with each piece going where pieceDestination says. */
    template <typename PieceDestination, typename PieceCounted>
    DataPhaseResult readPieces (BulkTransport& device,
                                juce::uint32 dataLength,
                                juce::uint32 blockSize,
                                PieceDestination&& pieceDestination,
                                PieceCounted&& pieceCounted,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop)
    {
        // The lambdas refer to this call's parameters, which works because movePieces has finished
        // with them when it returns.
        return movePieces (
            dataLength,
            blockSize,
            [&device, &pieceDestination] (juce::uint32 bytesBefore, juce::uint32 pieceSize) -> std::optional<int>
            {
                return device.read (pieceDestination (bytesBefore), (int) pieceSize);
            },
            [dataLength, blockSize, &pieceCounted] (juce::uint32 bytesBefore, juce::uint32 pieceSize, int transferResult) -> std::optional<juce::uint32>
            {
                // Only the tail of the phrase is asked for in a piece shorter than a block.
                const auto remaining = dataLength - bytesBefore;
                // Of 150000 bytes in blocks of 65536, the last 18928 are the tail and count whole
                // even if the read reports 18000. A full block that brings 60000 counts 60000, and
                // the next read goes on from there. When the length is an exact multiple of the
                // block, the last piece is a full block and not a tail.
                const auto isShortTail = pieceSize == remaining && remaining < blockSize;

                // The tail counts whole whatever the read reports; a full block counts what it brought.
                const auto bytesCounted = isShortTail ? pieceSize : juce::jmin ((juce::uint32) transferResult, pieceSize);

                // A refusal ends the phase as stopped, and the refused piece is not added to the
                // bytes transferred.
                if (! pieceCounted (bytesBefore, (juce::uint32) transferResult, bytesCounted))
                    return {};

                return bytesCounted;
            },
            afterEachTransfer,
            shouldStop);
    }
} // namespace

// The destination must hold dataLength bytes. What a short tail does not bring keeps the value it
// had there, so a caller who wants silence in its place clears the buffer first.
DataPhaseResult readPhraseData (BulkTransport& device,
                                juce::uint8* destination,
                                juce::uint32 dataLength,
                                juce::uint32 blockSize,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop)
{
    return readPieces (
        device,
        dataLength,
        blockSize,
        [destination] (juce::uint32 bytesBefore)
        {
            return destination + bytesBefore;
        },
        [] (juce::uint32, juce::uint32, juce::uint32)
        {
            return true;
        },
        afterEachTransfer,
        shouldStop);
}

// One buffer serves all pieces, and the next read overwrites it: receivePiece has to use or copy
// the bytes before it returns. It gets them in order, each with its offset in the phrase.
DataPhaseResult receivePhraseData (BulkTransport& device,
                                   juce::uint32 dataLength,
                                   juce::uint32 blockSize,
                                   const PieceReceiver& receivePiece,
                                   const TransferCallback& afterEachTransfer,
                                   const StopCheck& shouldStop)
{
    auto piece = allocatePiece (dataLength, blockSize);

    return readPieces (
        device,
        dataLength,
        blockSize,
        [&piece] (juce::uint32)
        {
            return piece.get();
        },
        [&piece, &receivePiece] (juce::uint32 bytesBefore, juce::uint32 bytesRead, juce::uint32 bytesCounted)
        {
            // A short tail counts whole: what it did not bring is silence, as in a buffer read in one go.
            if (bytesRead < bytesCounted)
                std::fill (piece.get() + bytesRead, piece.get() + bytesCounted, (juce::uint8) 0);

            return receivePiece (bytesBefore, piece.get(), bytesCounted);
        },
        afterEachTransfer,
        shouldStop);
}

// Takes the full receiving path with a receiver that accepts and drops each piece, so the tail and
// stall rules hold here as well.
DataPhaseResult discardPhraseData (BulkTransport& device, juce::uint32 dataLength, juce::uint32 blockSize)
{
    return receivePhraseData (
        device,
        dataLength,
        blockSize,
        [] (juce::uint32, const juce::uint8*, juce::uint32)
        {
            return true;
        },
        {});
}

StaleDataResult discardStaleData (BulkTransport& device)
{
    constexpr int readSize = 65536;
    juce::HeapBlock<juce::uint8> buffer (readSize);
    StaleDataResult result;
    EmptyTransferCounter emptyReads;

    // The limit ends the loop even if data keeps coming. It is checked before each read, so the
    // total can pass it by less than one read.
    while (result.bytesDiscarded < maxStaleBytes)
    {
        const auto readResult = device.readWithin (buffer, readSize, staleDataTimeoutMs);

        // A timeout is the expected end, meaning that nothing more is waiting, and so sets no
        // error code.
        if (readResult == LIBUSB_ERROR_TIMEOUT)
            break;

        if (readResult < 0)
        {
            result.errorCode = readResult;
            break;
        }

        result.bytesDiscarded += (juce::uint32) juce::jmin (readResult, readSize);

        // A run of empty reads also ends the loop without an error, unlike in movePieces, where it
        // counts as a stall.
        if (! emptyReads.count ((juce::uint32) readResult))
            break;
    }

    trace ("discarded %d stale bytes\t\t", (int) result.bytesDiscarded);
    return result;
}

//==============================================================================
namespace
{
    /** The writing of a data phase, each piece taken from where pieceSource says. */
    template <typename PieceSource>
    DataPhaseResult writePieces (BulkTransport& device,
                                 juce::uint32 length,
                                 juce::uint32 blockSize,
                                 PieceSource&& pieceSource,
                                 const TransferCallback& afterEachTransfer,
                                 const StopCheck& shouldStop)
    {
        return movePieces (
            length,
            blockSize,
            [&device, &pieceSource] (juce::uint32 bytesBefore, juce::uint32 pieceSize) -> std::optional<int>
            {
                const auto* piece = pieceSource (bytesBefore, pieceSize);

                // A source that returns null stops the phase before anything of this piece is
                // sent, and movePieces reports it as stopped.
                if (piece == nullptr)
                    return {};

                return device.write (piece, (int) pieceSize, dataWriteTimeoutMs);
            },
            [] (juce::uint32, juce::uint32 pieceSize, int transferResult) -> std::optional<juce::uint32>
            {
                // A short write counts only what went out, for the last piece too: if 40000 of
                // 65536 bytes went, the source is next asked for the bytes from 40000 on.
                return juce::jmin ((juce::uint32) transferResult, pieceSize);
            },
            afterEachTransfer,
            shouldStop);
    }
} // namespace

// The source must hold length bytes until the call returns; the pieces are handed to the transport
// straight from it.
DataPhaseResult sendPhraseData (BulkTransport& device,
                                const juce::uint8* source,
                                juce::uint32 length,
                                juce::uint32 blockSize,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop)
{
    return writePieces (
        device,
        length,
        blockSize,
        [source] (juce::uint32 bytesBefore, juce::uint32)
        {
            return source + bytesBefore;
        },
        afterEachTransfer,
        shouldStop);
}

// fillPiece must fill pieceSize bytes from whatever offset it is given. After a short write that
// offset is not a multiple of the block size, and part of an earlier piece is asked for again.
// Returning false stops the phase.
DataPhaseResult sendPhraseData (BulkTransport& device,
                                juce::uint32 length,
                                juce::uint32 blockSize,
                                const PieceSource& fillPiece,
                                const TransferCallback& afterEachTransfer,
                                const StopCheck& shouldStop)
{
    auto piece = allocatePiece (length, blockSize);

    return writePieces (
        device,
        length,
        blockSize,
        [&piece, &fillPiece] (juce::uint32 bytesBefore, juce::uint32 pieceSize) -> const juce::uint8*
        {
            return fillPiece (bytesBefore, piece.get(), pieceSize) ? piece.get() : nullptr;
        },
        afterEachTransfer,
        shouldStop);
}

//==============================================================================
juce::String formatErrorCode (int errorCode)
{
    // The cast shows a negative code as its 32-bit pattern: -1 becomes "Error Code ffffffff".
    return juce::String::formatted ("Error Code %08x", (unsigned int) errorCode);
}

} // namespace PedalExchange
