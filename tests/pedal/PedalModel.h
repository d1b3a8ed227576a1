#pragma once

#include "VirtualPedalTypes.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

//==============================================================================
/**
    The pedal's side of the command protocol, free of USB: it takes the bytes of each OUT transfer and
    queues what it sends back as pieces, each of which the bus ends with a short packet. It writes what it
    sees into a PedalRecord and applies the fault settings.

    Not thread-safe: its owner serialises every call.
*/
class PedalModel final
{
public:
    using Clock = std::chrono::steady_clock;

    PedalModel (PedalRecord& recordToWrite, int maxPacketSizeOfTheBus);

    //==============================================================================
    void setWavInfo (const PedalWavInfo& newWavInfo) { wavInfo = newWavInfo; }
    const PedalWavInfo& getWavInfo() const noexcept { return wavInfo; }
    void setDevInfo (std::vector<std::uint8_t> bytes) { devInfo = std::move (bytes); }
    void setSendReply (std::vector<std::uint8_t> bytes)
    {
        sendReply = std::move (bytes);
        sendReplyEchoesLength = false;
    }

    void setSlot (std::uint32_t recordIndex, std::vector<std::uint8_t> bytes);
    void clearSlot (std::uint32_t recordIndex);
    std::optional<std::vector<std::uint8_t>> getSlot (std::uint32_t recordIndex) const;

    void setReplyFault (PedalCommandKind command, const PedalReplyFault& fault);
    void setDataPhaseFault (PedalDataDirection direction, const PedalDataPhaseFault& fault);
    void clearFaults();

    /** The pedal's name strings (its string descriptors) come back this late; clearFaults() resets it. */
    void setNameDelay (std::chrono::milliseconds delay) { nameDelay = delay; }
    std::chrono::milliseconds getNameDelay() const noexcept { return nameDelay; }

    //==============================================================================
    struct OutResult
    {
        /** 0, or -EPIPE when the transfer stalls. */
        int status = 0;
        Clock::time_point readyAt;
        bool inDataPhase = false;

        /** The pedal leaves the bus after this transfer. */
        bool vanish = false;
    };

    /** One OUT transfer from any host connection: the pedal cannot tell them apart. */
    OutResult handleOut (const std::uint8_t* bytes, int length, Clock::time_point now);

    //==============================================================================
    /** What the next packet of an IN transfer gets. */
    struct InPacketSource
    {
        enum class Kind
        {
            nothing, ///< nothing to send yet
            stall, ///< the transfer fails with a stall
            bytes ///< a piece has bytes (or is a zero-length packet)
        };

        Kind kind = Kind::nothing;
        const std::uint8_t* data = nullptr;
        int available = 0;
        bool inDataPhase = false;
    };

    InPacketSource peekIn (Clock::time_point now);

    /** Takes bytes (or the zero-length packet, or the stall) from the front of what peekIn showed. */
    void consumeIn (int numBytes);

    /** An IN transfer ended; returns true when the pedal leaves the bus after it. */
    bool inTransferCompleted (int requested, int actual, int status, bool tookDataPhaseBytes, Clock::time_point now);

    //==============================================================================
    /** The pedal left the bus, came back or had its port reset: every phase ends and nothing stays
        queued. Nothing else ends a phase early: the pedal does not see a host close its handle, so a
        phrase it was asked for stays queued until it has been read, and a phrase it was told of takes
        every following OUT transfer as its bytes until all of them have come. */
    void resetExchange();

private:
    struct Piece
    {
        std::vector<std::uint8_t> bytes;
        std::size_t offset = 0;
        Clock::time_point readyAt;
        bool inDataPhase = false;
        bool stall = false;
    };

    struct ReadPhase
    {
        std::size_t recordPosition = 0;
        std::vector<std::uint8_t> data;
        std::size_t nextOffset = 0;
        int blocksDone = 0;
        bool ended = false;
    };

    struct SendPhase
    {
        std::size_t recordPosition = 0;
        int blocksDone = 0;
    };

    PedalRecord& record;
    const int maxPacketSize;

    PedalWavInfo wavInfo;
    std::vector<std::uint8_t> devInfo;
    std::vector<std::uint8_t> sendReply;
    bool sendReplyEchoesLength = true;
    std::map<std::uint32_t, std::vector<std::uint8_t>> slots;

    std::chrono::milliseconds nameDelay { 0 };
    std::array<PedalReplyFault, 4> replyFaults {};
    std::array<PedalDataPhaseFault, 2> dataPhaseFaults {};

    std::deque<Piece> pieces;
    std::optional<ReadPhase> readPhase;
    std::optional<SendPhase> sendPhase;

    OutResult takeCommand (const std::uint8_t* bytes, int length, Clock::time_point now);
    OutResult takePhraseData (const std::uint8_t* bytes, int length, Clock::time_point now);
    void queueReply (PedalCommandKind command, std::vector<std::uint8_t> reply, Clock::time_point now);
    void queueNextReadPiece (Clock::time_point now);
    void keepOnlyUnreadPhrase();
    void endReadPhase();
    void endSendPhase();
};
