#include "WavCodingsReader.h"

#include <cstring>

namespace
{
constexpr int waveFormatPcm = 1;
constexpr int waveFormatIeeeFloat = 3;
constexpr int waveFormatALaw = 6;
constexpr int waveFormatMuLaw = 7;
constexpr int waveFormatExtensible = 0xfffe;

bool hasId (const char* bytes, const char* id) noexcept
{
    return std::memcmp (bytes, id, 4) == 0;
}

/** A size a writer that could not seek back left in place of the real one. */
bool isUnfilledSize (juce::uint32 size) noexcept
{
    return size == 0 || size == 0xffffffffu;
}

/** sox's placeholder for the size of samples it writes to a pipe. */
constexpr juce::uint32 soxUnknownDataSize = 0x7ffff000u;
} // namespace

//==============================================================================
WavCodingsReader::WavCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName)
    : PcmCodingsReader (sourceStream, formatName)
{
    if (input != nullptr)
        readHeader();
}

WavCodingsReader::~WavCodingsReader() = default;

bool WavCodingsReader::readHeader()
{
    char riff[12];

    if (input->read (riff, 12) != 12 || ! hasId (riff, "RIFF") || ! hasId (riff + 8, "WAVE"))
        return false;

    const auto riffSize = juce::ByteOrder::littleEndianInt (riff + 4);
    const auto riffSizeUnknown = isUnfilledSize (riffSize);

    Layout layout;
    bool hasFormat = false, codingJuceLacks = false;
    int blockAlign = 0;
    juce::uint32 channelMask = 0;
    juce::int64 dataStart = -1;
    juce::uint32 dataSize = 0;

    while (! hasFormat || dataStart < 0)
    {
        char chunkId[4];

        if (input->read (chunkId, 4) != 4)
            return false;

        const auto chunkLength = (juce::uint32) input->readInt();
        const auto chunkStart = input->getPosition();

        if (hasId (chunkId, "fmt "))
        {
            if (chunkLength < 16)
                return false;

            auto tag = (int) (juce::uint16) input->readShort();
            layout.numChannels = (int) (juce::uint16) input->readShort();
            layout.sampleRate = (double) (juce::uint32) input->readInt();
            input->readInt(); // bytes per second, which says nothing the rest does not
            blockAlign = (int) (juce::uint16) input->readShort();
            const auto bits = (int) (juce::uint16) input->readShort();
            auto validBits = bits;

            if (tag == waveFormatExtensible)
            {
                if (chunkLength < 40)
                    return false;

                input->skipNextBytes (2); // size of the extension
                const auto valid = (int) (juce::uint16) input->readShort();
                channelMask = (juce::uint32) input->readInt();
                tag = (int) (juce::uint16) input->readShort(); // the first two bytes of the subformat's GUID

                if (valid != 0)
                    validBits = valid;
            }

            if (layout.numChannels < 1 || layout.numChannels > maxChannels || blockAlign % layout.numChannels != 0)
                return false;

            layout.bytesPerSample = blockAlign / layout.numChannels;
            const auto containerBits = 8 * layout.bytesPerSample;

            if ((tag == waveFormatALaw || tag == waveFormatMuLaw) && bits == 8 && containerBits == 8)
            {
                layout.coding = tag == waveFormatALaw ? Coding::aLaw : Coding::muLaw;
                codingJuceLacks = true;
            }
            else if (tag == waveFormatIeeeFloat && (bits == 32 || bits == 64) && containerBits == bits)
            {
                layout.coding = bits == 64 ? Coding::float64 : Coding::float32;
                codingJuceLacks = bits == 64;
            }
            else if (tag == waveFormatPcm && containerBits <= 32 && validBits >= 1 && validBits <= containerBits
                     && (bits == containerBits || bits == validBits))
            {
                // Samples that leave part of their container unused (12 bits in 16, 20 in 24) are read by the
                // block alignment, which JUCE's reader does not do.
                layout.coding = Coding::integer;
                layout.unsignedBytes = containerBits == 8;
                layout.validBits = validBits < containerBits ? validBits : 0;
                codingJuceLacks = validBits < containerBits;
            }
            else
            {
                return false;
            }

            hasFormat = true;
        }
        else if (hasId (chunkId, "data"))
        {
            dataStart = chunkStart;
            dataSize = chunkLength;

            // The samples are what matters: once the format is known, nothing after them is needed, and
            // samples of unknown size run to the end anyway.
            if (hasFormat)
                break;
        }

        // Chunks are padded to an even length.
        if (! input->setPosition (chunkStart + chunkLength + (chunkLength & 1)))
            return false;
    }

    // An empty data chunk is only taken for an unknown size when the RIFF size is unknown too.
    const auto dataSizeUnknown = dataSize == 0xffffffffu || dataSize == soxUnknownDataSize || (dataSize == 0 && riffSizeUnknown);
    // A file JUCE's reader reads in full is left to it.
    if (! codingJuceLacks && ! riffSizeUnknown && ! dataSizeUnknown)
        return false;

    layout.dataStart = dataStart;
    layout.channels = ChannelLayout::fromWaveChannelMask (channelMask, layout.numChannels);
    layout.numFrames = dataSizeUnknown ? countFramesToTheEnd (dataStart, blockAlign) : (juce::int64) dataSize / blockAlign;
    return useLayout (layout);
}
