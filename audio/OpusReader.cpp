#include "OpusReader.h"

#include "DecodedFrames.h"

#include <cstdio>
#include <opusfile.h>

namespace
{
/** Samples of each channel asked of the decoder in one go: 120 ms, the longest an Opus packet holds. */
constexpr int decodeBlockSize = 5760;

int readFromStream (void* handle, unsigned char* buffer, int numBytes)
{
    const auto numRead = static_cast<juce::InputStream*> (handle)->read (buffer, numBytes);
    return numRead < 0 ? -1 : numRead;
}

int seekInStream (void* handle, opus_int64 offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
        target += stream->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    return target >= 0 && stream->setPosition (target) ? 0 : -1;
}

opus_int64 tellInStream (void* handle)
{
    return (opus_int64) static_cast<juce::InputStream*> (handle)->getPosition();
}

OggOpusFile* asOpusFile (void* file) noexcept
{
    return static_cast<OggOpusFile*> (file);
}
} // namespace

//==============================================================================
void OpusReader::OggOpusFileDeleter::operator() (void* openedFile) const
{
    op_free (asOpusFile (openedFile));
}

OpusReader::OpusReader (juce::InputStream* sourceStream, const juce::String& formatName)
    : juce::AudioFormatReader (sourceStream, formatName)
{
    if (input == nullptr)
        return;

    // The base class owns the stream, so the library gets no close function.
    const OpusFileCallbacks callbacks { readFromStream, seekInStream, tellInStream, nullptr };
    int error = 0;
    std::unique_ptr<void, OggOpusFileDeleter> opened (op_open_callbacks (input, &callbacks, nullptr, 0, &error));
    auto* opusFile = asOpusFile (opened.get());

    // Without seeking the library cannot know the length before the whole stream is decoded.
    if (opusFile == nullptr || ! op_seekable (opusFile))
        return;

    const auto channels = op_channel_count (opusFile, 0);
    const auto length = op_pcm_total (opusFile, -1);

    if (channels < 1 || length <= 0)
        return;

    for (int link = 1; link < op_link_count (opusFile); ++link)
        if (op_channel_count (opusFile, link) != channels)
            return;

    sampleRate = 48000.0;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = (juce::int64) length;

    // Family 0 is mono or stereo and family 1 Vorbis's surround order; other families give no speakers.
    const auto* header = op_head (opusFile, 0);
    const auto family = header != nullptr ? header->mapping_family : -1;
    channelLayout = family == 0 || family == 1 ? ChannelLayout::vorbisOrder (channels) : ChannelLayout::unknownChannels (channels);
    file = std::move (opened);
}

OpusReader::~OpusReader()
{
    // The library reads through the stream until it is freed, and the base class deletes the stream.
    file.reset();
}

bool OpusReader::readSamples (int* const* destChannels,
                              int numDestChannels,
                              int startOffsetInDestBuffer,
                              juce::int64 startSampleInFile,
                              int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (! isOpen())
        return false;

    auto* opusFile = asOpusFile (file.get());

    if (startSampleInFile != nextSample)
    {
        if (op_pcm_seek (opusFile, (ogg_int64_t) startSampleInFile) != 0)
        {
            nextSample = -1;
            return false;
        }

        nextSample = startSampleInFile;
    }

    const auto channels = (int) numChannels;
    interleaved.resize ((size_t) (decodeBlockSize * channels));
    int done = 0;

    while (done < numSamples)
    {
        // The library keeps what a packet holds beyond the space given for the next call.
        const auto wanted = juce::jmin (decodeBlockSize, numSamples - done);
        const auto result = op_read_float (opusFile, interleaved.data(), wanted * channels, nullptr);

        // A hole, damage, or the end of the stream before the length its pages announced.
        if (result <= 0)
            break;

        const auto framesDecoded = juce::jmin (result, wanted);

        DecodedFrames::copyInterleaved (interleaved.data(), channels, 0, framesDecoded, destChannels, numDestChannels, startOffsetInDestBuffer + done);

        done += framesDecoded;
        nextSample += framesDecoded;
    }

    if (done == numSamples)
        return true;

    DecodedFrames::clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, startOffsetInDestBuffer + numSamples);
    return false;
}
