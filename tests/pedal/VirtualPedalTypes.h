#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
/** What the virtual pedal shows on the bus: where it sits, who it claims to be and how its descriptors
    are laid out. */
struct PedalDeviceConfig
{
    int busNumber = 1;
    int deviceAddress = 5;

    std::uint16_t vendorId = 0x9002;
    std::uint16_t productId = 0x0084;

    /** An empty text gets string index 0, that is no string descriptor at all. */
    std::string manufacturer = "Maker";
    std::string product = "Pedal";
    std::string serialNumber = "VP0001";

    /** Every configuration and every alternate setting of interface 0 carries the same endpoints. */
    int numConfigurations = 1;
    int numAlternateSettings = 1;

    /** Bulk endpoint addresses of interface 0 in descriptor order. The pedal speaks on 0x01 (commands and
        phrase data in) and 0x81 (replies and phrase data out); other endpoints are listed but stay silent. */
    static constexpr std::uint8_t defaultEndpoints[] { 0x81, 0x01 };
    std::vector<std::uint8_t> endpoints { std::begin (defaultEndpoints), std::end (defaultEndpoints) };

    int maxPacketSize = 512;
};

//==============================================================================
/** The fields of the pedal's 24-byte answer to the WavInfo command. */
struct PedalWavInfo
{
    std::uint32_t reserved = 0;
    std::uint32_t recordCount = 8;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;
    std::uint16_t numChannels = 2;
    std::uint32_t maxSamples = 44100 * 2 * 60;
    std::uint32_t blockSize = 4096;

    /** The 24 little-endian bytes on the wire. */
    std::vector<std::uint8_t> toBytes() const
    {
        std::vector<std::uint8_t> bytes;
        const auto append = [&bytes] (std::uint32_t value, int size)
        {
            for (int i = 0; i < size; ++i)
                bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
        };
        append (reserved, 4);
        append (recordCount, 4);
        append (sampleRate, 4);
        append (bitsPerSample, 2);
        append (numChannels, 2);
        append (maxSamples, 4);
        append (blockSize, 4);
        return bytes;
    }
};

//==============================================================================
/** The pedal's four commands, by their opcode on the wire. */
enum class PedalCommandKind : std::uint32_t
{
    devInfo = 0,
    wavInfo = 1,
    sendWavData = 2,
    readWavData = 3
};

/** How the pedal misbehaves when it answers one kind of command. Settings stay until they are changed. */
struct PedalReplyFault
{
    /** Nothing comes back: the host's read times out. A SendWavData command still opens its data phase;
        a ReadWavData command sends no data either. */
    bool noAnswer = false;

    /** When 0 or more, the reply is cut or zero-padded to this many bytes (0 sends a zero-length packet). */
    int replySize = -1;

    /** The read of the reply fails with a stall (the host sees LIBUSB_ERROR_PIPE). */
    bool stallReply = false;

    /** The write of the command fails with a stall and the pedal ignores the command. */
    bool stallCommand = false;

    /** The reply becomes available this late. */
    int delayMs = 0;

    /** ReadWavData only. When 0 or more, the reply announces this many bytes of phrase whatever the slot
        holds; a data phase, if any, still brings the slot's own bytes. */
    std::int64_t announcedDataLength = -1;
};

/** Which way phrase data moves in a data phase. */
enum class PedalDataDirection
{
    toHost, ///< after ReadWavData
    fromHost ///< after SendWavData
};

/** How the pedal misbehaves during a data phase. A block is one bulk transfer of the phase. Settings stay
    until they are changed, except vanishAfterBlocks, which is cleared once the pedal has vanished. */
struct PedalDataPhaseFault
{
    /** When 0 or more, the pedal is unplugged once this many blocks have moved. */
    int vanishAfterBlocks = -1;

    /** When 0 or more, the transfer after this many blocks fails with a stall and the phase ends. */
    int stallAfterBlocks = -1;

    /** toHost only. When 0 or more, the pedal sends nothing after this many blocks; reads time out. */
    int stopAfterBlocks = -1;

    /** toHost only. When above 0, the pedal sends its data in pieces of this many bytes instead of
        blockSize, so that each read the host makes comes back with at most this many bytes. */
    int pieceSize = 0;

    /** Every block of the phase completes this late. */
    int delayPerBlockMs = 0;

    /** toHost only. When 0 or more, every read after this many blocks gets a zero-length packet, so it
        completes with no bytes and the phrase does not move on. */
    int emptyReadsAfterBlocks = -1;

    /** fromHost only. When 1 or more, a completed phrase is stored with the byte this far from its end
        inverted, as by a pedal whose memory is faulty; the record keeps the bytes as they arrived. */
    int corruptStoredByteFromEnd = 0;
};

//==============================================================================
/** One OUT transfer the pedal took as a command. */
struct PedalCommandRecord
{
    /** The bytes exactly as they came over the wire. */
    std::vector<std::uint8_t> wireBytes;

    /** True when the bytes start with "CMD\0", the opcode is known and the packet is long enough for it. */
    bool understood = false;

    /** True when, on top of that, the packet has exactly the size of its form (8 or 16 bytes). */
    bool wellFormed = false;

    std::uint32_t opcode = 0;
    std::uint32_t recordIndex = 0;
    std::uint32_t length = 0;
};

/** One bulk transfer on the pedal's endpoints, recorded when it completed. */
struct PedalTransferRecord
{
    std::uint8_t endpoint = 0;

    /** The length the host submitted. */
    int requested = 0;

    /** The bytes that moved. */
    int actual = 0;

    /** 0, or the negative errno the kernel would give the URB (-EPIPE stall, -ENOENT cancelled by the host,
        -ESHUTDOWN device gone, -EOVERFLOW more data than the buffer held). */
    int status = 0;

    bool inDataPhase = false;
};

/** A data phase from the host to the pedal, opened by SendWavData. */
struct PedalSendPhaseRecord
{
    std::uint32_t recordIndex = 0;
    std::uint32_t announcedLength = 0;

    /** The bytes taken so far (empty in a record fetched without data). */
    std::vector<std::uint8_t> data;
    std::uint32_t bytesReceived = 0;

    /** The length of each OUT transfer of the phase, in order. */
    std::vector<int> transferSizes;

    /** All announced bytes arrived; the slot now holds them. */
    bool complete = false;
};

/** A data phase from the pedal to the host, opened by ReadWavData. */
struct PedalReadPhaseRecord
{
    std::uint32_t recordIndex = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t bytesDelivered = 0;

    /** The length the host asked for in each IN transfer of the phase, in order. */
    std::vector<int> requestedSizes;

    bool complete = false;
};

/** Everything the pedal saw, oldest first. */
struct PedalRecord
{
    std::vector<PedalCommandRecord> commands;
    std::vector<PedalTransferRecord> transfers;
    std::vector<PedalSendPhaseRecord> sendPhases;
    std::vector<PedalReadPhaseRecord> readPhases;

    /** Times the device node was opened and closed. */
    int opens = 0;
    int closes = 0;

    /** Values of SETCONFIGURATION requests. */
    std::vector<int> setConfigurations;

    /** (interface, alternate setting) of SETINTERFACE requests. */
    std::vector<std::pair<int, int>> setInterfaces;

    std::vector<int> claimedInterfaces;
    std::vector<int> releasedInterfaces;
    std::vector<int> clearedHalts;
    int resets = 0;
    int controlTransfers = 0;

    /** usbfs requests the pedal does not emulate; they failed with ENOTTY. */
    std::vector<unsigned long> unhandledRequests;
};
