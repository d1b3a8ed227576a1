#include "AiffCodingsReader.h"

#include <cmath>
#include <cstring>

namespace
{
bool hasId (const char* bytes, const char* id) noexcept
{
    return std::memcmp (bytes, id, 4) == 0;
}

/** The same id in either case: Apple's files and others' write the codings' ids in both. */
bool hasIdIgnoringCase (const char* bytes, const char* id) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (juce::uint8) bytes[i]) != (juce::juce_wchar) id[i])
            return false;

    return true;
}

bool isUnfilledSize (juce::uint32 size) noexcept
{
    return size == 0 || size == 0xffffffffu;
}

/** sox's placeholder for the size of samples it writes to a pipe, and the 8 bytes of offset and block
    size before them. */
constexpr juce::uint32 soxUnknownSoundChunkSize = 0x7f000000u + 8;
} // namespace

//==============================================================================
AiffCodingsReader::AiffCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName)
    : PcmCodingsReader (sourceStream, formatName)
{
    if (input != nullptr)
        readHeader();
}

AiffCodingsReader::~AiffCodingsReader() = default;

double AiffCodingsReader::readExtendedFloat (const juce::uint8* bytes) noexcept
{
    const auto exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
    const auto mantissa = juce::ByteOrder::bigEndianInt64 (bytes + 2);

    if ((bytes[0] & 0x80) != 0 || exponent == 0x7fff)
        return 0.0;

    return std::ldexp ((double) mantissa, exponent - 16383 - 63);
}

bool AiffCodingsReader::readHeader()
{
    char form[12];

    if (input->read (form, 12) != 12 || ! hasId (form, "FORM") || ! (hasId (form + 8, "AIFF") || hasId (form + 8, "AIFC")))
        return false;

    const auto formSizeUnknown = isUnfilledSize (juce::ByteOrder::bigEndianInt (form + 4));
    const auto isAiffC = hasId (form + 8, "AIFC");

    Layout layout;
    layout.bigEndian = true;
    bool hasFormat = false;
    juce::uint32 framesInHeader = 0, soundChunkSize = 0;
    juce::int64 soundBytes = 0;
    juce::int64 dataStart = -1;

    while (! hasFormat || dataStart < 0)
    {
        char chunkId[4];

        if (input->read (chunkId, 4) != 4)
            return false;

        const auto chunkLength = (juce::uint32) input->readIntBigEndian();
        const auto chunkStart = input->getPosition();

        if (hasId (chunkId, "COMM"))
        {
            juce::uint8 common[22] = {};

            if (chunkLength < 18 || input->read (common, 22) < 18)
                return false;

            layout.numChannels = (int) juce::ByteOrder::bigEndianShort (common);
            framesInHeader = juce::ByteOrder::bigEndianInt (common + 2);
            const auto bits = (int) juce::ByteOrder::bigEndianShort (common + 6);
            layout.sampleRate = readExtendedFloat (common + 8);

            // Plain AIFF, and AIFF-C without a coding, are big-endian integers.
            const char* coding = isAiffC && chunkLength >= 22 ? reinterpret_cast<const char*> (common + 18) : "NONE";

            if (hasId (coding, "NONE") || hasId (coding, "twos") || hasId (coding, "sowt"))
            {
                layout.coding = Coding::integer;
                layout.bytesPerSample = (bits + 7) / 8;
                layout.bigEndian = ! hasId (coding, "sowt");
            }
            else if (hasIdIgnoringCase (coding, "fl32") || hasIdIgnoringCase (coding, "fl64"))
            {
                layout.coding = hasIdIgnoringCase (coding, "fl32") ? Coding::float32 : Coding::float64;
                layout.bytesPerSample = layout.coding == Coding::float32 ? 4 : 8;
            }
            else if (hasIdIgnoringCase (coding, "alaw") || hasIdIgnoringCase (coding, "ulaw"))
            {
                // The sample size says 16 in some files, the width of the expanded value; the codes are bytes.
                layout.coding = hasIdIgnoringCase (coding, "alaw") ? Coding::aLaw : Coding::muLaw;
                layout.bytesPerSample = 1;
            }
            else
            {
                return false;
            }

            hasFormat = true;
        }
        else if (hasId (chunkId, "SSND"))
        {
            const auto offset = (juce::uint32) input->readIntBigEndian();
            input->readIntBigEndian(); // the block size, which says nothing about where the samples lie

            soundChunkSize = chunkLength;
            soundBytes = (juce::int64) chunkLength - 8 - (juce::int64) offset;
            dataStart = chunkStart + 8 + (juce::int64) offset;

            // Samples of unknown size run to the end: nothing after them can be found.
            if (hasFormat)
                break;
        }

        if (! input->setPosition (chunkStart + chunkLength + (chunkLength & 1)))
            return false;
    }

    const auto soundSizeUnknown = isUnfilledSize (soundChunkSize) || soundChunkSize == soxUnknownSoundChunkSize;
    const auto codingJuceLacks = layout.coding == Coding::aLaw || layout.coding == Coding::muLaw || layout.coding == Coding::float64;

    // A file JUCE's reader reads in full is left to it.
    if (! codingJuceLacks && ! formSizeUnknown && ! soundSizeUnknown)
        return false;

    const auto bytesPerFrame = layout.numChannels * layout.bytesPerSample;

    if (bytesPerFrame <= 0 || (! soundSizeUnknown && soundBytes < 0))
        return false;

    layout.dataStart = dataStart;
    layout.channels = ChannelLayout::aiffOrder (layout.numChannels);

    if (soundSizeUnknown)
    {
        // A writer that could not fill in the sizes leaves 0 frames in the header, or a count beyond what it wrote.
        const auto framesToTheEnd = countFramesToTheEnd (dataStart, bytesPerFrame);
        layout.numFrames = framesInHeader == 0 ? framesToTheEnd : juce::jmin ((juce::int64) framesInHeader, framesToTheEnd);
    }
    else
    {
        layout.numFrames = juce::jmin ((juce::int64) framesInHeader, soundBytes / bytesPerFrame);
    }

    return useLayout (layout);
}
