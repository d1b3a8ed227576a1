/*
 * Walks a RIFF file's chunks once, in the constructor, keeping the first format chunk's fields and
 * the first data chunk's place, and judges soundness only after the walk. An early return leaves
 * the file unsound, though fields read by then stay set. The sample format check looks only at
 * those stored fields, so a caller that needs both answers must ask for both.
 */
#include "WavFileStructure.h"

#include <cstring>

namespace
{
constexpr int waveFormatPcm = 1;
constexpr int waveFormatIeeeFloat = 3;
constexpr int waveFormatExtensible = 0xfffe;

bool hasId (const char* bytes, const char* id) noexcept
{
    return std::memcmp (bytes, id, 4) == 0;
}
} // namespace

//==============================================================================
WavFileStructure::WavFileStructure (const juce::File& file)
{
    juce::FileInputStream input (file);

    if (input.failedToOpen())
        return;

    const auto fileSize = input.getTotalLength();
    char header[12];

    if (input.read (header, 12) != 12 || ! hasId (header, "RIFF") || ! hasId (header + 8, "WAVE"))
        return;

    const auto riffSize = (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
    // Only the first format and data chunks count, as for JUCE's reader; a second one makes the file unsound.
    int numFormatChunks = 0, numDataChunks = 0;
    bool formatBeforeData = false;
    juce::int64 position = 12;

    while (position + 8 <= fileSize)
    {
        char chunkHeader[8];

        if (! input.setPosition (position) || input.read (chunkHeader, 8) != 8)
            return;

        // Sizes are unsigned 32-bit; widening them to 64 bits keeps the position sums from
        // overflowing.
        const auto chunkSize = (juce::int64) juce::ByteOrder::littleEndianInt (chunkHeader + 4);
        const auto chunkStart = position + 8;

        // A format chunk under 16 bytes is counted below but not read, so the block alignment
        // stays 0.
        if (hasId (chunkHeader, "fmt ") && chunkSize >= 16 && ++numFormatChunks == 1)
        {
            // The stream stands just past the chunk header, so these reads must keep the field
            // order. The casts undo the sign: 0xfffe would otherwise read as -2 and never match.
            formatTag = (juce::uint16) input.readShort();
            numChannels = (juce::uint16) input.readShort();
            sampleRate = (juce::uint32) input.readInt();
            bytesPerSecond = (juce::uint32) input.readInt();
            blockAlign = (juce::uint16) input.readShort();
            bitsPerSample = (juce::uint16) input.readShort();
            validBits = bitsPerSample;

            if (formatTag == waveFormatExtensible)
            {
                if (chunkSize < 40)
                    return;

                input.skipNextBytes (2); // size of the extension
                validBits = (juce::uint16) input.readShort();
                input.skipNextBytes (4); // channel mask
                // Overwriting the tag lets an extensible header compare like a plain one later.
                formatTag = (juce::uint16) input.readShort(); // the first two bytes of the subformat's GUID
            }
        }
        else if (hasId (chunkHeader, "fmt "))
        {
            ++numFormatChunks;
        }
        else if (hasId (chunkHeader, "data") && ++numDataChunks == 1)
        {
            formatBeforeData = numFormatChunks == 1;
            dataStart = chunkStart;
            dataSize = chunkSize;
            dataCutShort = chunkStart + chunkSize > fileSize;

            // With 4-byte frames, a chunk claiming 1000 bytes with 402 left in the file gives 100
            // frames. No format read yet leaves 0.
            if (blockAlign > 0)
                numWholeFrames = juce::jmin (chunkSize, fileSize - chunkStart) / blockAlign;
        }

        // A 5-byte chunk starting at 20 ends at 25, so the next header is at 26.
        position = chunkStart + chunkSize + (chunkSize & 1);
    }

    // Trailing bytes leave the position short of the file's end, and a cut chunk or missing pad
    // byte puts it beyond.
    sound = riffSize == fileSize - 8
            && position == fileSize
            && numFormatChunks == 1
            && numDataChunks == 1
            && formatBeforeData
            && blockAlign > 0
            && dataSize % blockAlign == 0;
}

bool WavFileStructure::holdsSamplesOf (double rate, int bits, int channels) const noexcept
{
    const auto expectedTag = bits == 32 ? waveFormatIeeeFloat : waveFormatPcm;

    // For 48 kHz 16-bit stereo, this means 4-byte blocks and 192000 bytes a second.
    return formatTag == expectedTag
           && (double) sampleRate == rate
           && bitsPerSample == bits
           && validBits == bits
           && numChannels == channels
           && blockAlign == channels * bits / 8
           && bytesPerSecond == sampleRate * (juce::uint32) blockAlign;
}
