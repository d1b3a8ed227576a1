#include "OggFlacReader.h"

#include <FLAC/stream_decoder.h>

namespace
{
/** More channels or bits than FLAC allows are damage. */
constexpr unsigned int maxFlacChannels = 8, maxFlacBits = 32;
} // namespace

//==============================================================================
struct OggFlacReader::Decoder
{
    explicit Decoder (juce::InputStream& streamToRead)
        : stream (streamToRead)
        , handle (FLAC__stream_decoder_new())
    {
    }

    ~Decoder()
    {
        if (handle != nullptr)
            FLAC__stream_decoder_delete (handle);
    }

    /** Starts on the stream's first byte and reads its STREAMINFO. */
    bool open()
    {
        if (handle == nullptr || ! stream.setPosition (0))
            return false;

        if (FLAC__stream_decoder_init_ogg_stream (handle, read, seek, tell, length, eof, write, metadata, error, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;

        return FLAC__stream_decoder_process_until_end_of_metadata (handle) && ! failed && hasStreamInfo
               && channels >= 1 && channels <= maxFlacChannels && bits >= 4 && bits <= maxFlacBits && rate > 0;
    }

    /** Decodes the next frame into pending; false at the end of the stream or on damage. */
    bool decodeFrame()
    {
        pendingFrames = pendingUsed = 0;

        while (pendingFrames == 0)
        {
            if (! FLAC__stream_decoder_process_single (handle) || failed)
                return false;

            if (FLAC__stream_decoder_get_state (handle) == FLAC__STREAM_DECODER_END_OF_STREAM)
                return pendingFrames > 0;
        }

        return true;
    }

    bool seekTo (juce::int64 sample)
    {
        pendingFrames = pendingUsed = 0;
        return FLAC__stream_decoder_seek_absolute (handle, (FLAC__uint64) sample) && ! failed;
    }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& self = *static_cast<Decoder*> (client);
        const auto numRead = self.stream.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));

        if (numRead < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

        *bytes = (size_t) numRead;
        return numRead == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
    {
        auto& self = *static_cast<Decoder*> (client);
        return offset <= (FLAC__uint64) self.stream.getTotalLength() && self.stream.setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
    {
        *offset = (FLAC__uint64) static_cast<Decoder*> (client)->stream.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* streamLength, void* client)
    {
        *streamLength = (FLAC__uint64) static_cast<Decoder*> (client)->stream.getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* client)
    {
        return static_cast<Decoder*> (client)->stream.isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
    {
        auto& self = *static_cast<Decoder*> (client);
        const auto& header = frame->header;

        // A frame of another format than the stream's is damage the reader must not hand out.
        if (header.channels != self.channels || header.bits_per_sample != self.bits || header.sample_rate != self.rate)
        {
            self.failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        const auto numFrames = (int) header.blocksize;
        const auto shift = 32 - (int) self.bits;
        self.pending.resize ((size_t) numFrames * self.channels);

        for (unsigned int channel = 0; channel < self.channels; ++channel)
            for (int i = 0; i < numFrames; ++i)
                self.pending[(size_t) i * self.channels + channel] = (int) ((juce::uint32) buffer[channel][i] << shift);

        self.pendingFrames = numFrames;
        self.pendingUsed = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
    {
        auto& self = *static_cast<Decoder*> (client);

        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        const auto& info = block->data.stream_info;
        self.hasStreamInfo = true;
        self.rate = info.sample_rate;
        self.channels = info.channels;
        self.bits = info.bits_per_sample;
        self.totalSamples = (juce::int64) info.total_samples;
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        static_cast<Decoder*> (client)->failed = true;
    }

    juce::InputStream& stream;
    FLAC__StreamDecoder* handle = nullptr;
    bool hasStreamInfo = false, failed = false;
    unsigned int rate = 0, channels = 0, bits = 0;
    juce::int64 totalSamples = 0;

    /** The frame decoded last, interleaved and left-justified, and how much of it has been handed out. */
    std::vector<int> pending;
    int pendingFrames = 0, pendingUsed = 0;
};

//==============================================================================
OggFlacReader::OggFlacReader (juce::InputStream* sourceStream, const juce::String& formatName)
    : juce::AudioFormatReader (sourceStream, formatName)
{
    if (input == nullptr || ! restart())
        return;

    auto length = decoder->totalSamples;

    // 0 stands for a length the encoder did not know.
    if (length == 0)
    {
        while (decoder->decodeFrame())
            length += decoder->pendingFrames;

        // The frames before damage are measured, and the read that reaches the damage fails: the file is
        // then taken for a damaged one of this format, not for one of no format at all.
        endsInDamage = decoder->failed || FLAC__stream_decoder_get_state (decoder->handle) != FLAC__STREAM_DECODER_END_OF_STREAM;

        if (! restart())
            return;
    }

    // A stream of no frames opens too: the conversion then says it holds no audio, as it says of an Ogg
    // Vorbis file whose only page of audio was cut off.
    sampleRate = (double) decoder->rate;
    numChannels = decoder->channels;
    bitsPerSample = decoder->bits;
    usesFloatingPointData = false;
    lengthInSamples = length;
    open = true;
}

OggFlacReader::~OggFlacReader()
{
    // The decoder reads through the stream until it is deleted, and the base class deletes the stream.
    decoder.reset();
}

bool OggFlacReader::restart()
{
    decoder = std::make_unique<Decoder> (*input);
    nextSample = 0;

    if (decoder->open())
        return true;

    decoder.reset();
    return false;
}

bool OggFlacReader::readSamples (int* const* destChannels,
                                 int numDestChannels,
                                 int startOffsetInDestBuffer,
                                 juce::int64 startSampleInFile,
                                 int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (! open || decoder == nullptr)
        return false;

    if (startSampleInFile != nextSample)
    {
        if (! decoder->seekTo (startSampleInFile))
        {
            // After a failed seek libFLAC must be flushed or started again before another read.
            restart();
            return false;
        }

        nextSample = startSampleInFile;
    }

    const auto channels = (int) numChannels;
    int done = 0;

    while (done < numSamples)
    {
        if (decoder->pendingUsed == decoder->pendingFrames && ! decoder->decodeFrame())
            break;

        const auto numThisTime = juce::jmin (decoder->pendingFrames - decoder->pendingUsed, numSamples - done);

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (auto* dest = destChannels[channel])
            {
                dest += startOffsetInDestBuffer + done;

                if (channel >= channels)
                {
                    std::fill (dest, dest + numThisTime, 0);
                    continue;
                }

                const auto* source = decoder->pending.data() + (size_t) decoder->pendingUsed * (size_t) channels + (size_t) channel;

                for (int i = 0; i < numThisTime; ++i)
                    dest[i] = source[(size_t) i * (size_t) channels];
            }
        }

        decoder->pendingUsed += numThisTime;
        nextSample += numThisTime;
        done += numThisTime;
    }

    if (done == numSamples)
        return ! (endsInDamage && nextSample == lengthInSamples);

    for (int channel = 0; channel < numDestChannels; ++channel)
        if (auto* dest = destChannels[channel])
            std::fill (dest + startOffsetInDestBuffer + done, dest + startOffsetInDestBuffer + numSamples, 0);

    return false;
}
