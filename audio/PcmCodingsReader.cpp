/*
 * Turns interleaved samples of one coding into the left-justified integers or float bits that
 * JUCE's readers hand out. A layout has to pass useLayout() before anything can be read, since
 * that sets the base class's fields and the frame size that seeking and striding rely on.
 * readSamples() then trims the request to the length, seeks, and reads blocks of whole frames into
 * one buffer, from which decode() fills each wanted channel. The stream position and that buffer
 * are shared by all reads, so two reads of one reader must not overlap.
 */
#include "PcmCodingsReader.h"

#include "DecodedFrames.h"

#include <cmath>
#include <cstring>

namespace
{
/** Bytes read from the file in one go, at most. */
constexpr int bytesPerRead = 1 << 16;

// Assembles the value from its least significant byte upwards, so the machine's own byte order
// plays no part: 34 12 read as little-endian and 12 34 read as big-endian both give 0x1234. At
// most 8 bytes fit.
juce::uint64 readWord (const juce::uint8* bytes, int numBytes, bool bigEndian) noexcept
{
    juce::uint64 word = 0;

    for (int i = 0; i < numBytes; ++i)
        word |= (juce::uint64) bytes[bigEndian ? numBytes - 1 - i : i] << (8 * i);

    return word;
}
} // namespace

//==============================================================================
PcmCodingsReader::PcmCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName)
    : juce::AudioFormatReader (sourceStream, formatName)
{
}

PcmCodingsReader::~PcmCodingsReader() = default;

bool PcmCodingsReader::useLayout (const Layout& layoutFound)
{
    const auto& found = layoutFound;
    // The float codings and G.711 have one width each; only integers may take from 1 to 4 bytes.
    const auto widthFits = found.coding == Coding::integer   ? (found.bytesPerSample >= 1 && found.bytesPerSample <= 4)
                           : found.coding == Coding::float32 ? found.bytesPerSample == 4
                           : found.coding == Coding::float64 ? found.bytesPerSample == 8
                                                             : found.bytesPerSample == 1;

    // The rate test is written as a negated "greater than zero" so that NaN is refused too. Zero
    // valid bits means the whole container is used, and zero frames is accepted as an empty file.
    if (found.coding == Coding::none || ! widthFits || found.numChannels < 1 || found.numChannels > maxChannels
        || ! (found.sampleRate > 0.0 && std::isfinite (found.sampleRate)) || found.dataStart < 0 || found.numFrames < 0
        || found.validBits < 0 || found.validBits > 8 * found.bytesPerSample || found.channels.size() != found.numChannels)
        return false;

    // isOpen() looks at layout.coding, so the layout is stored only once every check has passed.
    layout = found;
    bytesPerFrame = found.numChannels * found.bytesPerSample;
    sampleRate = found.sampleRate;
    numChannels = (unsigned int) found.numChannels;
    lengthInSamples = found.numFrames;
    usesFloatingPointData = found.coding == Coding::float32 || found.coding == Coding::float64;
    // 12 valid bits in 2 bytes report 12, and 2 bytes with no valid bits given report 16. 64-bit
    // floats report 32 because decode() narrows them, and G.711 reports the 16 bits it expands to.
    bitsPerSample = found.coding == Coding::integer ? (unsigned int) (found.validBits > 0 ? found.validBits : 8 * found.bytesPerSample)
                    : usesFloatingPointData         ? 32u
                                                    : 16u;
    return true;
}

juce::int64 PcmCodingsReader::countFramesToTheEnd (juce::int64 dataStart, int frameSize) const
{
    const auto totalLength = input->getTotalLength();

    // A stream that doesn't know its length reports a negative total, which ends here as no
    // frames.
    if (frameSize <= 0 || totalLength < dataStart)
        return 0;

    // The division drops an incomplete last frame: 1003 bytes at 4 bytes a frame give 250 frames.
    return (totalLength - dataStart) / frameSize;
}

bool PcmCodingsReader::readSamples (int* const* destChannels,
                                    int numDestChannels,
                                    int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile,
                                    int numSamples)
{
    // This also shortens numSamples to what lies before the end, so a request wholly past the end
    // is already cleared and succeeds below.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (! isOpen() || ! input->setPosition (layout.dataStart + startSampleInFile * bytesPerFrame))
        return false;

    // The buffer is allocated by the first read and kept. 16-bit stereo gets 65536 / 4 = 16384
    // frames; the largest frame allowed, 1024 channels of 8 bytes, still gets 8.
    if (framesCapacity == 0)
    {
        framesCapacity = juce::jmax (1, bytesPerRead / bytesPerFrame);
        frames.malloc ((size_t) framesCapacity * (size_t) bytesPerFrame);
    }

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

            // A null pointer marks a channel the caller doesn't want.
            if (dest == nullptr)
                continue;

            dest += startOffsetInDestBuffer + done;

            // Destinations beyond the file's own channels get zeros, not a copy of another
            // channel.
            if (channel >= (int) numChannels)
                std::fill (dest, dest + numThisTime, 0);
            else
                decode (frames + channel * layout.bytesPerSample, dest, numThisTime);
        }

        done += numThisTime;

        if (! complete)
        {
            // After a short read nothing more is tried: the destination past this block is cleared
            // and the read fails.
            DecodedFrames::clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, startOffsetInDestBuffer + numSamples);
            return false;
        }
    }

    return true;
}

// The source points at one channel's sample in the first frame; stepping by bytesPerFrame skips
// the other channels.
void PcmCodingsReader::decode (const juce::uint8* source, int* dest, int numFrames) const noexcept
{
    const auto width = layout.bytesPerSample;

    switch (layout.coding)
    {
        case Coding::integer:
        {
            const auto validBits = layout.validBits > 0 ? layout.validBits : 8 * width;
            // Keeps the valid bits at the top of the 32-bit word: 12 valid bits give 0xfff00000.
            const auto validMask = validBits == 32 ? 0xffffffffu : (juce::uint32) ~((1u << (32 - validBits)) - 1u);

            for (int i = 0; i < numFrames; ++i)
            {
                // The sample moves to the top of the word, where JUCE expects integers of any
                // width: 16-bit 0x1234 becomes 0x12340000.
                auto word = (juce::uint32) readWord (source + i * bytesPerFrame, width, layout.bigEndian) << (32 - 8 * width);

                // Flipping the top bit turns offset binary into two's complement: 128 becomes 0,
                // and 255 becomes 0x7f000000.
                if (layout.unsignedBytes)
                    word ^= 0x80000000u;

                dest[i] = (int) (word & validMask);
            }
            break;
        }

        case Coding::float32:
            for (int i = 0; i < numFrames; ++i)
            {
                const auto bits = (juce::uint32) readWord (source + i * bytesPerFrame, 4, layout.bigEndian);
                // The destination holds float bits in int storage, so the bits are copied, not
                // converted to an integer.
                std::memcpy (dest + i, &bits, sizeof (bits));
            }
            break;

        case Coding::float64:
        {
            auto* floats = reinterpret_cast<float*> (dest);

            for (int i = 0; i < numFrames; ++i)
            {
                const auto bits = readWord (source + i * bytesPerFrame, 8, layout.bigEndian);
                double value = 0.0;
                std::memcpy (&value, &bits, sizeof (value));

                // Beyond the range of a float the conversion is undefined; the dither makes the largest
                // value full scale anyway.
                floats[i] = (float) juce::jlimit (-1.0e30, 1.0e30, value);
            }
            break;
        }

        case Coding::aLaw:
        case Coding::muLaw:
        {
            const auto expand = layout.coding == Coding::aLaw ? expandALaw : expandMuLaw;

            // Multiplying puts the 16-bit value in the upper half of the word, and is well defined
            // for negative values, too.
            for (int i = 0; i < numFrames; ++i)
                dest[i] = expand (source[i * bytesPerFrame]) * 65536;
            break;
        }

        case Coding::none:
            break;
    }
}

int PcmCodingsReader::expandALaw (juce::uint8 code) noexcept
{
    // The XOR undoes the alternate-bit inversion of A-law. Code 0xd5 becomes 0x80, segment 0, and
    // gives 8; code 0xaa becomes 0xff, segment 7, and gives (240 + 264) << 6 = 32256. A set top
    // bit means positive.
    const int toggled = code ^ 0x55;
    const int segment = (toggled & 0x70) >> 4;
    int magnitude = (toggled & 0x0f) << 4;

    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);

    return (toggled & 0x80) != 0 ? magnitude : -magnitude;
}

int PcmCodingsReader::expandMuLaw (juce::uint8 code) noexcept
{
    // Mu-law codes are stored complemented. Code 0xff becomes 0 and gives 132 - 132 = 0; code 0x80
    // becomes 0x7f and gives (252 << 7) - 132 = 32124. Here a set top bit, after complementing,
    // means negative.
    const int complemented = ~code & 0xff;
    const int magnitude = ((((complemented & 0x0f) << 3) + 0x84) << ((complemented & 0x70) >> 4)) - 0x84;
    return (complemented & 0x80) != 0 ? -magnitude : magnitude;
}
