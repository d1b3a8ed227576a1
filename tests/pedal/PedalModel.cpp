/*
 * Plays the device end of a small command protocol, with settings that make it misbehave. Each OUT
 * transfer enters through handleOut, which takes it as phrase data while a send phase is open and
 * as a command otherwise. Commands queue their answers as pieces, and the IN side drains that
 * queue with peekIn, then consumeIn, then inTransferCompleted once the transfer is over. Phrase
 * blocks are normally cut only when the queue runs empty, so a reply goes out before its own
 * phrase. Open phases find their entries in the shared record by index.
 */
#include "PedalModel.h"

#include <algorithm>
#include <cerrno>

namespace
{
// Builds the value byte by byte, so neither the machine's byte order nor the buffer's alignment
// matters: 2C 01 00 00 gives 300. The caller must ensure that four bytes are there.
std::uint32_t readLittleEndian32 (const std::uint8_t* bytes) noexcept
{
    return static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8)
           | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
}

void appendLittleEndian32 (std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
}

std::vector<std::uint8_t> makeDefaultDevInfo()
{
    const char text[] = "VPEDAL 1.0";
    // sizeof counts the terminating zero, so one is taken off. That leaves 10 text bytes, which
    // resize then pads with 6 zero bytes.
    std::vector<std::uint8_t> bytes (text, text + sizeof (text) - 1);
    bytes.resize (16, 0);
    return bytes;
}

constexpr std::uint8_t commandMagic[] { 'C', 'M', 'D', 0 };
constexpr int shortCommandSize = 8;
constexpr int longCommandSize = 16;
} // namespace

//==============================================================================
PedalModel::PedalModel (PedalRecord& recordToWrite, int maxPacketSizeOfTheBus)
    : record (recordToWrite)
    , maxPacketSize (std::max (1, maxPacketSizeOfTheBus))
    , devInfo (makeDefaultDevInfo())
{
}

void PedalModel::setSlot (std::uint32_t recordIndex, std::vector<std::uint8_t> bytes)
{
    slots[recordIndex] = std::move (bytes);
}

void PedalModel::clearSlot (std::uint32_t recordIndex)
{
    slots.erase (recordIndex);
}

std::optional<std::vector<std::uint8_t>> PedalModel::getSlot (std::uint32_t recordIndex) const
{
    const auto slot = slots.find (recordIndex);

    if (slot == slots.end())
        return std::nullopt;

    return slot->second;
}

void PedalModel::setReplyFault (PedalCommandKind command, const PedalReplyFault& fault)
{
    replyFaults[static_cast<std::size_t> (command)] = fault;
}

void PedalModel::setDataPhaseFault (PedalDataDirection direction, const PedalDataPhaseFault& fault)
{
    // Fault fields are looked up again for each block, so a change made in the middle of a phrase
    // applies from its next block on.
    dataPhaseFaults[static_cast<std::size_t> (direction)] = fault;
}

void PedalModel::clearFaults()
{
    replyFaults = {};
    dataPhaseFaults = {};
    nameDelay = {};
}

//==============================================================================
PedalModel::OutResult PedalModel::handleOut (const std::uint8_t* bytes, int length, Clock::time_point now)
{
    // An open send phase claims the transfer even if it starts with the command magic, so a host
    // that stops early has its next command taken as data.
    if (sendPhase.has_value())
        return takePhraseData (bytes, length, now);

    return takeCommand (bytes, length, now);
}

PedalModel::OutResult PedalModel::takeCommand (const std::uint8_t* bytes, int length, Clock::time_point now)
{
    OutResult result;
    result.readyAt = now;

    PedalCommandRecord command;
    command.wireBytes.assign (bytes, bytes + length);

    const bool hasMagic = length >= shortCommandSize && std::equal (commandMagic, commandMagic + 4, bytes);

    if (hasMagic)
    {
        command.opcode = readLittleEndian32 (bytes + 4);
        const bool isLongForm = command.opcode == static_cast<std::uint32_t> (PedalCommandKind::sendWavData)
                                || command.opcode == static_cast<std::uint32_t> (PedalCommandKind::readWavData);
        const int formSize = isLongForm ? longCommandSize : shortCommandSize;

        // Extra trailing bytes are accepted but noted: a short command sent as 12 bytes is
        // understood but not well formed. A long command cut to 10 bytes is neither, because its
        // fields at offsets 8 and 12 are not all there.
        command.understood = command.opcode <= static_cast<std::uint32_t> (PedalCommandKind::readWavData) && length >= formSize;
        command.wellFormed = command.understood && length == formSize;

        if (isLongForm && length >= longCommandSize)
        {
            command.recordIndex = readLittleEndian32 (bytes + 8);
            command.length = readLittleEndian32 (bytes + 12);
        }
    }

    record.commands.push_back (command);

    // Such a transfer is still on record and succeeds with status 0, but gets no reply. Returning
    // here also keeps the opcode within the range that indexes replyFaults below.
    if (! command.understood)
        return result;

    const auto kind = static_cast<PedalCommandKind> (command.opcode);

    if (replyFaults[command.opcode].stallCommand)
    {
        result.status = -EPIPE;
        return result;
    }

    // A reply the host never read is dropped by the next command, but a phrase the pedal was asked for
    // stays queued until the host has read all of it: the new command's reply comes after its last byte.
    keepOnlyUnreadPhrase();

    switch (kind)
    {
        case PedalCommandKind::devInfo:
            queueReply (kind, devInfo, now);
            break;

        case PedalCommandKind::wavInfo:
            queueReply (kind, wavInfo.toBytes(), now);
            break;

        case PedalCommandKind::readWavData:
        {
            const auto slot = slots.find (command.recordIndex);
            auto phrase = slot != slots.end() ? slot->second : std::vector<std::uint8_t>();

            const auto announcedDataLength = replyFaults[command.opcode].announcedDataLength;

            std::vector<std::uint8_t> reply;
            // Four zero bytes, then the length: a 300-byte phrase gives 00 00 00 00 2C 01 00 00. A
            // fault can announce another length, but the phase below still sends the real bytes.
            appendLittleEndian32 (reply, 0);
            appendLittleEndian32 (reply, static_cast<std::uint32_t> (announcedDataLength >= 0 ? announcedDataLength : static_cast<std::int64_t> (phrase.size())));
            queueReply (kind, std::move (reply), now);

            // With noAnswer neither reply nor phrase is sent. An empty phrase gets its reply but
            // opens no phase and adds no read phase to the record.
            if (! replyFaults[command.opcode].noAnswer && ! phrase.empty())
            {
                PedalReadPhaseRecord phaseRecord;
                phaseRecord.recordIndex = command.recordIndex;
                phaseRecord.dataLength = static_cast<std::uint32_t> (phrase.size());
                record.readPhases.push_back (phaseRecord);

                ReadPhase phase;
                // An index stays valid when a later push_back moves the vector's elements; a
                // pointer would not.
                phase.recordPosition = record.readPhases.size() - 1;
                phase.data = std::move (phrase);
                readPhase = std::move (phase);
            }
            break;
        }

        case PedalCommandKind::sendWavData:
        {
            auto reply = sendReply;

            if (sendReplyEchoesLength)
            {
                reply.clear();
                appendLittleEndian32 (reply, 0);
                appendLittleEndian32 (reply, command.length);
            }

            queueReply (kind, std::move (reply), now);

            PedalSendPhaseRecord phaseRecord;
            phaseRecord.recordIndex = command.recordIndex;
            phaseRecord.announcedLength = command.length;
            record.sendPhases.push_back (phaseRecord);

            SendPhase phase;
            phase.recordPosition = record.sendPhases.size() - 1;
            // The phase opens whatever became of the reply, so even with noAnswer or stallReply
            // set the next OUT transfers count as phrase data.
            sendPhase = phase;

            // With no bytes to wait for, the phase finishes at once. Left open, it would swallow
            // the next command as data.
            if (command.length == 0)
            {
                record.sendPhases.back().complete = true;
                slots[command.recordIndex] = {};
                endSendPhase();
            }

            auto& fault = dataPhaseFaults[static_cast<std::size_t> (PedalDataDirection::fromHost)];

            // Zero blocks means leaving right after the command, before any phrase data. Setting
            // -1 disarms the fault, so it fires once.
            if (fault.vanishAfterBlocks == 0)
            {
                fault.vanishAfterBlocks = -1;
                result.vanish = true;
            }
            break;
        }
    }

    return result;
}

PedalModel::OutResult PedalModel::takePhraseData (const std::uint8_t* bytes, int length, Clock::time_point now)
{
    auto& fault = dataPhaseFaults[static_cast<std::size_t> (PedalDataDirection::fromHost)];
    auto& phaseRecord = record.sendPhases[sendPhase->recordPosition];

    OutResult result;
    result.inDataPhase = true;
    result.readyAt = now + std::chrono::milliseconds (std::max (0, fault.delayPerBlockMs));

    phaseRecord.transferSizes.push_back (length);

    // Tested before any byte is taken: with stallAfterBlocks at 2, two transfers are accepted and
    // the third stalls. The slot then keeps its former content.
    if (fault.stallAfterBlocks >= 0 && sendPhase->blocksDone >= fault.stallAfterBlocks)
    {
        result.status = -EPIPE;
        endSendPhase();
        return result;
    }

    // bytesReceived never passes announcedLength, so the unsigned subtraction cannot wrap. With
    // 100 bytes announced and two 64-byte transfers, the first takes 64 and the second 36; its
    // other 28 bytes are dropped.
    const auto missing = phaseRecord.announcedLength - phaseRecord.bytesReceived;
    const auto taken = std::min (static_cast<std::uint32_t> (length), missing);
    phaseRecord.data.insert (phaseRecord.data.end(), bytes, bytes + taken);
    phaseRecord.bytesReceived += taken;
    ++sendPhase->blocksDone;

    // Copied because endSendPhase may destroy the phase below, while the vanish test still needs
    // the count.
    const int blocksDone = sendPhase->blocksDone;

    if (phaseRecord.bytesReceived == phaseRecord.announcedLength)
    {
        phaseRecord.complete = true;
        // The corruption goes into a copy, so the record keeps what the host sent. The position
        // counts from the end: 1 inverts the last byte, and a value beyond the size changes
        // nothing.
        auto stored = phaseRecord.data;

        if (fault.corruptStoredByteFromEnd > 0 && static_cast<std::size_t> (fault.corruptStoredByteFromEnd) <= stored.size())
            stored[stored.size() - static_cast<std::size_t> (fault.corruptStoredByteFromEnd)] ^= 0xFF;

        slots[phaseRecord.recordIndex] = std::move (stored);
        endSendPhase();
    }

    if (fault.vanishAfterBlocks >= 0 && blocksDone >= fault.vanishAfterBlocks)
    {
        fault.vanishAfterBlocks = -1;
        result.vanish = true;
    }

    return result;
}

void PedalModel::queueReply (PedalCommandKind command, std::vector<std::uint8_t> reply, Clock::time_point now)
{
    const auto& fault = replyFaults[static_cast<std::size_t> (command)];

    if (fault.noAnswer)
        return;

    Piece piece;
    piece.readyAt = now + std::chrono::milliseconds (std::max (0, fault.delayMs));

    if (fault.stallReply)
    {
        piece.stall = true;
        pieces.push_back (std::move (piece));
        return;
    }

    if (fault.replySize >= 0)
        reply.resize (static_cast<std::size_t> (fault.replySize), 0);

    // The host reads replies into a bigger buffer, so a reply that fills its last packet is ended with a
    // zero-length packet, as a device does when it sends less than was asked for.
    const bool needsZeroLengthPacket = ! reply.empty() && reply.size() % static_cast<std::size_t> (maxPacketSize) == 0;

    piece.bytes = std::move (reply);
    pieces.push_back (piece);

    // With 64-byte packets a 128-byte reply needs the extra packet and an 8-byte reply does not.
    // An empty reply is a zero-length packet already. The constructor keeps maxPacketSize at 1 or
    // more, so the modulo cannot divide by zero.
    if (needsZeroLengthPacket)
    {
        Piece terminator;
        terminator.readyAt = piece.readyAt;
        pieces.push_back (terminator);
    }
}

//==============================================================================
PedalModel::InPacketSource PedalModel::peekIn (Clock::time_point now)
{
    // The next block is cut only now, so its delay starts at this moment and the faults see the
    // current block count.
    if (pieces.empty())
        queueNextReadPiece (now);

    InPacketSource source;

    if (pieces.empty() || pieces.front().readyAt > now)
        return source;

    const auto& piece = pieces.front();

    if (piece.stall)
    {
        source.kind = InPacketSource::Kind::stall;
        return source;
    }

    source.kind = InPacketSource::Kind::bytes;
    // Points into the queued piece, so it holds only until consumeIn, a new command or a reset
    // removes that piece.
    source.data = piece.bytes.data() + piece.offset;
    source.available = static_cast<int> (piece.bytes.size() - piece.offset);
    source.inDataPhase = piece.inDataPhase;
    return source;
}

void PedalModel::consumeIn (int numBytes)
{
    if (pieces.empty())
        return;

    auto& piece = pieces.front();
    piece.offset += static_cast<std::size_t> (std::max (0, numBytes));

    // An empty piece passes this test with numBytes at 0, so a zero-length packet is removed too.
    // A 512-byte piece read in 64-byte packets goes with the eighth call.
    if (piece.stall || piece.offset >= piece.bytes.size())
        pieces.pop_front();
}

bool PedalModel::inTransferCompleted (int requested, int actual, int status, bool tookDataPhaseBytes, Clock::time_point)
{
    if (! readPhase.has_value())
        return false;

    auto& phaseRecord = record.readPhases[readPhase->recordPosition];

    if (tookDataPhaseBytes)
    {
        phaseRecord.requestedSizes.push_back (requested);
        phaseRecord.bytesDelivered += static_cast<std::uint32_t> (std::max (0, actual));
        ++readPhase->blocksDone;
    }

    auto& fault = dataPhaseFaults[static_cast<std::size_t> (PedalDataDirection::toHost)];
    bool vanish = false;

    // A failed transfer does not trigger the fault. With vanishAfterBlocks at 0, the first
    // successful IN transfer while a phrase is open is enough, even if it carried only the reply.
    if (fault.vanishAfterBlocks >= 0 && readPhase->blocksDone >= fault.vanishAfterBlocks && status == 0)
    {
        fault.vanishAfterBlocks = -1;
        vanish = true;
    }

    // The last bytes may be cut from the phrase but still wait in the queue, so both places are
    // checked before the phase ends.
    const bool everythingSent = readPhase->nextOffset >= readPhase->data.size()
                                && std::none_of (pieces.begin(), pieces.end(), [] (const Piece& p)
                                                 {
                                                     return p.inDataPhase;
                                                 });

    if (everythingSent)
    {
        phaseRecord.complete = phaseRecord.bytesDelivered == phaseRecord.dataLength;
        endReadPhase();
    }

    return vanish;
}

void PedalModel::queueNextReadPiece (Clock::time_point now)
{
    if (! readPhase.has_value() || readPhase->nextOffset >= readPhase->data.size())
        return;

    const auto& fault = dataPhaseFaults[static_cast<std::size_t> (PedalDataDirection::toHost)];

    if (fault.stopAfterBlocks >= 0 && readPhase->blocksDone >= fault.stopAfterBlocks)
        return;

    Piece piece;
    piece.readyAt = now + std::chrono::milliseconds (std::max (0, fault.delayPerBlockMs));
    piece.inDataPhase = true;

    if (fault.stallAfterBlocks >= 0 && readPhase->blocksDone >= fault.stallAfterBlocks)
    {
        piece.stall = true;
        pieces.push_back (std::move (piece));
        // The stall piece outlives the phase, so the host still meets it, while the phrase's
        // record entry stays incomplete.
        endReadPhase();
        return;
    }

    if (fault.emptyReadsAfterBlocks >= 0 && readPhase->blocksDone >= fault.emptyReadsAfterBlocks)
    {
        // nextOffset does not move, so further reads get more empty pieces and the phase does not
        // finish by itself.
        pieces.push_back (std::move (piece));
        return;
    }

    // The size comes from the fault, else from the block size in wavInfo, else it is the whole
    // phrase. With 1000 bytes and a block size of 512, the pieces hold 512 and 488 bytes.
    std::size_t pieceSize = readPhase->data.size();

    if (fault.pieceSize > 0)
        pieceSize = static_cast<std::size_t> (fault.pieceSize);
    else if (wavInfo.blockSize > 0)
        pieceSize = wavInfo.blockSize;

    const auto begin = readPhase->data.begin() + static_cast<std::ptrdiff_t> (readPhase->nextOffset);
    const auto count = std::min (pieceSize, readPhase->data.size() - readPhase->nextOffset);
    piece.bytes.assign (begin, begin + static_cast<std::ptrdiff_t> (count));
    readPhase->nextOffset += count;
    pieces.push_back (std::move (piece));
}

void PedalModel::keepOnlyUnreadPhrase()
{
    pieces.erase (std::remove_if (pieces.begin(), pieces.end(), [] (const Piece& piece)
                                  {
                                      return ! piece.inDataPhase;
                                  }),
                  pieces.end());

    if (! readPhase.has_value())
        return;

    // A pedal that broke off the phrase by a fault's will does not send the rest later.
    const auto& fault = dataPhaseFaults[static_cast<std::size_t> (PedalDataDirection::toHost)];
    const auto brokeOff = [this] (int afterBlocks)
    {
        return afterBlocks >= 0 && readPhase->blocksDone >= afterBlocks;
    };

    if (brokeOff (fault.stopAfterBlocks) || brokeOff (fault.emptyReadsAfterBlocks))
    {
        pieces.clear();
        endReadPhase();
        return;
    }

    // The rest of the phrase goes out as it would have, block by block, ahead of anything new.
    const auto pieceSize = wavInfo.blockSize > 0 ? static_cast<std::size_t> (wavInfo.blockSize) : readPhase->data.size();

    // Cutting every remaining block now lets the new command's reply be queued behind them. These
    // pieces are given no delay of their own.
    while (readPhase->nextOffset < readPhase->data.size())
    {
        Piece piece;
        piece.inDataPhase = true;
        const auto begin = readPhase->data.begin() + static_cast<std::ptrdiff_t> (readPhase->nextOffset);
        const auto count = std::min (pieceSize, readPhase->data.size() - readPhase->nextOffset);
        piece.bytes.assign (begin, begin + static_cast<std::ptrdiff_t> (count));
        readPhase->nextOffset += count;
        pieces.push_back (std::move (piece));
    }

    endReadPhase();
}

//==============================================================================

void PedalModel::resetExchange()
{
    // Slots, configured answers, faults and the record survive; a phase cut short here stays
    // incomplete in the record.
    endReadPhase();
    endSendPhase();
    pieces.clear();
}

void PedalModel::endReadPhase()
{
    readPhase.reset();
}

void PedalModel::endSendPhase()
{
    sendPhase.reset();
}
