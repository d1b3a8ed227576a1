#include "WavCodingsReader.h"

#include "DecodedFrames.h"

#include <cstring>

namespace
{
constexpr int waveFormatPcm = 1;
constexpr int waveFormatIeeeFloat = 3;
constexpr int waveFormatALaw = 6;
constexpr int waveFormatMuLaw = 7;
constexpr int waveFormatExtensible = 0xfffe;

/** More channels than any file of these codings has; it keeps a frame's size far from overflowing. */
constexpr int maxChannels = 1024;

/** Bytes read from the file in one go, at most. */
constexpr int bytesPerRead = 1 << 16;

bool hasId (const char* bytes, const char* id) noexcept
{
    return std::memcmp (bytes, id, 4) == 0;
}
} // namespace

//==============================================================================
WavCodingsReader::WavCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName)
    : juce::AudioFormatReader (sourceStream, formatName)
{
    if (input != nullptr && ! readHeader())
        coding = Coding::none;
}

WavCodingsReader::~WavCodingsReader() = default;

bool WavCodingsReader::readHeader()
{
    char riff[12];

    if (input->read (riff, 12) != 12 || ! hasId (riff, "RIFF") || ! hasId (riff + 8, "WAVE"))
        return false;

    Coding foundCoding = Coding::none;
    int channels = 0;
    juce::uint32 rate = 0;
    int blockAlign = 0;
    int sampleBits = 0;
    juce::uint32 channelMask = 0;
    juce::int64 foundDataStart = -1, dataLength = 0;

    while (foundCoding == Coding::none || foundDataStart < 0)
    {
        char chunkId[4];

        if (input->read (chunkId, 4) != 4)
            return false;

        const auto chunkLength = (juce::int64) (juce::uint32) input->readInt();
        const auto chunkStart = input->getPosition();

        if (hasId (chunkId, "fmt "))
        {
            if (chunkLength < 16)
                return false;

            auto tag = (int) (juce::uint16) input->readShort();
            channels = (int) (juce::uint16) input->readShort();
            rate = (juce::uint32) input->readInt();
            input->readInt(); // bytes per second, which says nothing the rest does not
            blockAlign = (int) (juce::uint16) input->readShort();
            const auto bits = (int) (juce::uint16) input->readShort();
            sampleBits = bits;

            if (tag == waveFormatExtensible)
            {
                if (chunkLength < 40)
                    return false;

                input->skipNextBytes (2); // size of the extension
                const auto valid = (int) (juce::uint16) input->readShort();
                channelMask = (juce::uint32) input->readInt();
                tag = (int) (juce::uint16) input->readShort(); // the first two bytes of the subformat's GUID

                if (valid != 0)
                    sampleBits = valid;
            }

            if (channels < 1 || channels > maxChannels || rate == 0)
                return false;

            if ((tag == waveFormatALaw || tag == waveFormatMuLaw) && bits == 8)
                foundCoding = tag == waveFormatALaw ? Coding::aLaw : Coding::muLaw;
            else if (tag == waveFormatIeeeFloat && bits == 64)
                foundCoding = Coding::float64;
            else if (tag == waveFormatPcm && blockAlign % channels == 0)
            {
                // Only samples that leave part of their container unused: JUCE's reader takes the rest.
                const auto containerBits = 8 * (blockAlign / channels);

                if (containerBits > 32 || sampleBits < 1 || sampleBits >= containerBits || (bits != containerBits && bits != sampleBits))
                    return false;

                foundCoding = Coding::pcm;
            }
            else
                return false;

            if (foundCoding != Coding::pcm && blockAlign != channels * bits / 8)
                return false;
        }
        else if (hasId (chunkId, "data"))
        {
            foundDataStart = chunkStart;
            dataLength = chunkLength;

            // The samples are what matters: once the format is known, nothing after them is needed.
            if (foundCoding != Coding::none)
                break;
        }

        // Chunks are padded to an even length.
        if (! input->setPosition (chunkStart + chunkLength + (chunkLength & 1)))
            return false;
    }

    coding = foundCoding;
    dataStart = foundDataStart;
    bytesPerFrame = blockAlign;
    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    lengthInSamples = dataLength / bytesPerFrame;
    usesFloatingPointData = coding == Coding::float64;
    validBits = sampleBits;
    bitsPerSample = coding == Coding::pcm ? (unsigned int) sampleBits : (usesFloatingPointData ? 32u : 16u);
    channelLayout = ChannelLayout::fromWaveChannelMask (channelMask, channels);
    return true;
}

bool WavCodingsReader::readSamples (int* const* destChannels,
                                    int numDestChannels,
                                    int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile,
                                    int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (! isOpen() || ! input->setPosition (dataStart + startSampleInFile * bytesPerFrame))
        return false;

    if (framesCapacity == 0)
    {
        framesCapacity = juce::jmax (1, bytesPerRead / bytesPerFrame);
        frames.malloc ((size_t) framesCapacity * (size_t) bytesPerFrame);
    }

    const auto bytesPerSample = bytesPerFrame / (int) numChannels;

    for (int done = 0; done < numSamples;)
    {
        const auto numThisTime = juce::jmin (framesCapacity, numSamples - done);
        const auto wanted = numThisTime * bytesPerFrame;
        const auto numRead = juce::jmax (0, input->read (frames, wanted));
        const bool complete = numRead == wanted;

        if (! complete)
            std::memset (frames + numRead, 0, (size_t) (wanted - numRead));

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            auto* dest = destChannels[channel];

            if (dest == nullptr)
                continue;

            dest += startOffsetInDestBuffer + done;

            if (channel >= (int) numChannels)
            {
                std::fill (dest, dest + numThisTime, 0);
                continue;
            }

            const auto* source = frames + channel * bytesPerSample;

            if (coding == Coding::float64)
            {
                auto* floats = reinterpret_cast<float*> (dest);

                for (int i = 0; i < numThisTime; ++i)
                {
                    const auto bits = juce::ByteOrder::littleEndianInt64 (source + i * bytesPerFrame);
                    double value = 0.0;
                    std::memcpy (&value, &bits, sizeof (value));

                    // Beyond the range of a float the conversion is undefined; the dither makes the
                    // largest value full scale anyway.
                    floats[i] = (float) juce::jlimit (-1.0e30, 1.0e30, value);
                }
            }
            else if (coding == Coding::pcm)
            {
                // Left-justified in the container; 8-bit containers hold offset binary, wider ones two's complement.
                const auto validMask = (juce::uint32) ~((1u << (32 - validBits)) - 1u);

                for (int i = 0; i < numThisTime; ++i)
                {
                    const auto* sample = source + i * bytesPerFrame;
                    juce::uint32 word = 0;

                    for (int byte = 0; byte < bytesPerSample; ++byte)
                        word |= (juce::uint32) sample[byte] << (8 * (4 - bytesPerSample + byte));

                    if (bytesPerSample == 1)
                        word ^= 0x80000000u;

                    dest[i] = (int) (word & validMask);
                }
            }
            else
            {
                const auto expand = coding == Coding::aLaw ? expandALaw : expandMuLaw;

                for (int i = 0; i < numThisTime; ++i)
                    dest[i] = expand (source[i * bytesPerFrame]) * 65536;
            }
        }

        done += numThisTime;

        if (! complete)
        {
            DecodedFrames::clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, startOffsetInDestBuffer + numSamples);
            return false;
        }
    }

    return true;
}

int WavCodingsReader::expandALaw (juce::uint8 code) noexcept
{
    const int toggled = code ^ 0x55;
    const int segment = (toggled & 0x70) >> 4;
    int magnitude = (toggled & 0x0f) << 4;

    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);

    return (toggled & 0x80) != 0 ? magnitude : -magnitude;
}

int WavCodingsReader::expandMuLaw (juce::uint8 code) noexcept
{
    const int complemented = ~code & 0xff;
    const int magnitude = ((((complemented & 0x0f) << 3) + 0x84) << ((complemented & 0x70) >> 4)) - 0x84;
    return (complemented & 0x80) != 0 ? -magnitude : magnitude;
}
