#include "FfmpegReader.h"

#include "DecodedFrames.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace
{
constexpr int ioBufferSize = 1 << 15;

int readFromStream (void* handle, std::uint8_t* buffer, int numBytes)
{
    const auto numRead = static_cast<juce::InputStream*> (handle)->read (buffer, numBytes);

    if (numRead < 0)
        return AVERROR (EIO);

    // JUCE reports the end of a stream as 0 bytes, while FFmpeg expects its own end-of-file code.
    return numRead == 0 ? AVERROR_EOF : numRead;
}

std::int64_t seekInStream (void* handle, std::int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);

    // Here the library asks for the size rather than a seek, so the position stays where it is.
    if ((whence & AVSEEK_SIZE) != 0)
        return stream->getTotalLength();

    juce::int64 target = offset;
    // AVSEEK_FORCE is a flag added to the whence value and would make every comparison below fail.
    whence &= ~AVSEEK_FORCE;

    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
        target += stream->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0 || ! stream->setPosition (target))
        return -1;

    return stream->getPosition();
}

/** Copies a decoded frame's samples into one float channel after another (numFrames samples each), its
    layout and sample type looked at once for the whole frame. A sample type it does not know gives
    silence. */
void copyFrame (const AVFrame& frame, float* destination) noexcept
{
    const auto format = (AVSampleFormat) frame.format;
    const auto planar = av_sample_fmt_is_planar (format) != 0;
    const auto numChannels = frame.ch_layout.nb_channels;
    const auto numFrames = frame.nb_samples;

    auto copy = [&] (auto sampleOfType, auto toFloat)
    {
        using Sample = decltype (sampleOfType);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* dest = destination + (size_t) channel * (size_t) numFrames;

            if (planar)
            {
                const auto* source = reinterpret_cast<const Sample*> (frame.extended_data[channel]);

                for (int i = 0; i < numFrames; ++i)
                    dest[i] = toFloat (source[i]);
            }
            else
            {
                const auto* source = reinterpret_cast<const Sample*> (frame.extended_data[0]) + channel;

                for (int i = 0; i < numFrames; ++i)
                    dest[i] = toFloat (source[(size_t) i * (size_t) numChannels]);
            }
        }
    };

    switch (av_get_packed_sample_fmt (format))
    {
        case AV_SAMPLE_FMT_FLT:
            copy (float {}, [] (float sample)
                  {
                      return sample;
                  });
            break;
        case AV_SAMPLE_FMT_DBL:
            copy (double {}, [] (double sample)
                  {
                      return (float) sample;
                  });
            break;
        case AV_SAMPLE_FMT_S16:
            copy (std::int16_t {}, [] (std::int16_t sample)
                  {
                      return (float) sample / 32768.0f;
                  });
            break;
        case AV_SAMPLE_FMT_S32:
            copy (std::int32_t {}, [] (std::int32_t sample)
                  {
                      return (float) ((double) sample / 2147483648.0);
                  });
            break;
        case AV_SAMPLE_FMT_U8:
            copy (std::uint8_t {}, [] (std::uint8_t sample)
                  {
                      return (float) (sample - 128) / 128.0f;
                  });
            break;
        default:
            std::fill (destination, destination + (size_t) numFrames * (size_t) numChannels, 0.0f);
            break;
    }
}

/** The speaker of one of FFmpeg's channels: its first 18 are a WAV mask's bits, and so JUCE's types. */
ChannelLayout::Speaker getSpeaker (AVChannel channel) noexcept
{
    using Set = juce::AudioChannelSet;

    if (channel >= AV_CHAN_FRONT_LEFT && channel <= AV_CHAN_TOP_BACK_RIGHT)
        return (ChannelLayout::Speaker) (channel + 1);

    switch (channel)
    {
        case AV_CHAN_STEREO_LEFT:
            return Set::left;
        case AV_CHAN_STEREO_RIGHT:
            return Set::right;
        case AV_CHAN_WIDE_LEFT:
            return Set::wideLeft;
        case AV_CHAN_WIDE_RIGHT:
            return Set::wideRight;
        case AV_CHAN_SURROUND_DIRECT_LEFT:
            return Set::leftSurroundSide;
        case AV_CHAN_SURROUND_DIRECT_RIGHT:
            return Set::rightSurroundSide;
        case AV_CHAN_LOW_FREQUENCY_2:
            return Set::LFE2;
        case AV_CHAN_TOP_SIDE_LEFT:
            return Set::topSideLeft;
        case AV_CHAN_TOP_SIDE_RIGHT:
            return Set::topSideRight;
        default:
            return ChannelLayout::unknown;
    }
}

ChannelLayout describeLayout (const AVChannelLayout& layout)
{
    // A layout that names no speakers (an unspecified order) is a count in WAV's default order.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        return ChannelLayout::waveOrder (layout.nb_channels);

    std::vector<ChannelLayout::Speaker> speakers;

    for (int index = 0; index < layout.nb_channels; ++index)
        speakers.push_back (getSpeaker (av_channel_layout_channel_from_index (&layout, (unsigned int) index)));

    return ChannelLayout (std::move (speakers));
}

/** Whether an Ogg file is one stream whose audio does not all lie in its last page. FFmpeg's Ogg demuxer
    finds where a stream's audio starts from its first page that ends a packet of audio, and misplaces the
    start of one whose first such page is also its last; a chain or a multiplex of streams is measured
    from the last page of them all. Only the pages' headers are read. */
bool isOneStreamOfSeveralPages (juce::InputStream& stream)
{
    constexpr int headerSize = 27;
    constexpr juce::uint8 firstPageFlag = 2, lastPageFlag = 4;

    if (! stream.setPosition (0))
        return false;

    int numFirstPages = 0;
    bool audioSeen = false, audioBeforeTheLastPage = false;

    for (;;)
    {
        juce::uint8 header[headerSize];

        if (stream.read (header, headerSize) != headerSize)
            break;

        if (std::memcmp (header, "OggS", 4) != 0 || header[4] != 0)
            return false;

        juce::uint8 segments[255];
        const int numSegments = header[26];

        if (stream.read (segments, numSegments) != numSegments)
            return false;

        int bodySize = 0;

        for (int segment = 0; segment < numSegments; ++segment)
            bodySize += segments[segment];

        if ((header[5] & firstPageFlag) != 0)
            ++numFirstPages;

        // Header pages have a granule position of 0, pages that end no packet one of -1.
        const auto granule = (juce::int64) juce::ByteOrder::littleEndianInt64 (header + 6);

        if (! audioSeen && granule != 0 && granule != -1)
        {
            audioSeen = true;
            audioBeforeTheLastPage = (header[5] & lastPageFlag) == 0;
        }

        if (! stream.setPosition (stream.getPosition() + bodySize))
            return false;
    }

    return numFirstPages == 1 && audioBeforeTheLastPage;
}

/** For each channel in the Vorbis order of an Ogg stream's count, the index of that speaker among the
    channels FFmpeg's decoder gives, which come in FFmpeg's own order; empty when a speaker is missing. */
std::vector<int> findVorbisOrder (const AVChannelLayout& layout)
{
    if (layout.order != AV_CHANNEL_ORDER_NATIVE)
        return {};

    const auto fileOrder = ChannelLayout::vorbisOrder (layout.nb_channels);
    const auto decoderOrder = describeLayout (layout);
    std::vector<int> sourceChannels;

    for (int channel = 0; channel < fileOrder.size(); ++channel)
    {
        const auto speaker = fileOrder.getSpeaker (channel);
        int found = -1;

        for (int source = 0; source < decoderOrder.size() && speaker != ChannelLayout::unknown; ++source)
            if (decoderOrder.getSpeaker (source) == speaker)
                found = source;

        if (found < 0)
            return {};

        sourceChannels.push_back (found);
    }

    return sourceChannels;
}

// Must accept the same formats as getSample, which returns silence for others. decodeNextFrame
// asks here first, so that an unknown format ends the decoding instead. Planar formats count as
// their packed counterparts.
bool isSampleFormatKnown (int format) noexcept
{
    switch (av_get_packed_sample_fmt ((AVSampleFormat) format))
    {
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_U8:
            return true;
        default:
            return false;
    }
}
} // namespace

//==============================================================================
struct FfmpegReader::Decoder
{
    // Also runs after an open() that stopped halfway: the library's free functions accept null
    // pointers. The demuxer reads through io and therefore has to be closed before io is freed.
    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);

        // avio_context_free leaves the buffer alone. It is freed through io because the library
        // may have replaced the one that open() allocated.
        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }

    /** Opens the container from the stream's start and the decoder of its first audio stream, through
        none but the allowed demuxers and decoders. */
    bool open (juce::InputStream& stream, const juce::String& demuxers, const juce::String& decoders)
    {
        static std::once_flag quietLibrary;
        std::call_once (quietLibrary, []
                        {
                            // Complaints about damaged input are ours to report, not the library's to print.
                            av_log_set_level (AV_LOG_QUIET);
                        });

        if (! stream.setPosition (0))
            return false;

        auto* ioBuffer = static_cast<std::uint8_t*> (av_malloc (ioBufferSize));

        if (ioBuffer == nullptr)
            return false;

        io = avio_alloc_context (ioBuffer, ioBufferSize, 0, &stream, readFromStream, nullptr, seekInStream);

        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }

        format = avformat_alloc_context();

        if (format == nullptr)
            return false;

        // Whatever the bytes look like, no other demuxer or decoder gets to parse them.
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->format_whitelist = av_strdup (demuxers.toRawUTF8());
        format->codec_whitelist = av_strdup (decoders.toRawUTF8());

        if (avformat_open_input (&format, nullptr, nullptr, nullptr) < 0)
            return false;

        if (avformat_find_stream_info (format, nullptr) < 0)
            return false;

        const AVCodec* codecType = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &codecType, 0);

        if (streamIndex < 0 || codecType == nullptr || ! juce::StringArray::fromTokens (decoders, ",", {}).contains (codecType->name))
            return false;

        codec = avcodec_alloc_context3 (codecType);
        packet = av_packet_alloc();
        frame = av_frame_alloc();

        if (codec == nullptr || packet == nullptr || frame == nullptr
            || avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0
            || avcodec_open2 (codec, codecType, nullptr) < 0)
            return false;

        return codec->sample_rate > 0 && codec->ch_layout.nb_channels > 0;
    }

    const AVStream& getStream() const noexcept { return *format->streams[streamIndex]; }

    juce::String getDemuxerName() const { return format->iformat->name; }

    /** The next packet of the audio stream, false at the end or on damage. */
    bool readPacket()
    {
        for (;;)
        {
            av_packet_unref (packet);

            if (const auto status = av_read_frame (format, packet); status < 0)
            {
                demuxerEnded = status == AVERROR_EOF;
                return false;
            }

            if (packet->stream_index == streamIndex)
                return true;
        }
    }

    /** Decodes the next frame into frame; false at the end of the stream or on damage. */
    bool receiveFrame()
    {
        for (;;)
        {
            const auto received = avcodec_receive_frame (codec, frame);

            if (received == 0)
                return true;

            if (received != AVERROR (EAGAIN) || flushed)
            {
                decoderEnded = flushed && received == AVERROR_EOF;
                return false;
            }

            if (readPacket())
            {
                if (avcodec_send_packet (codec, packet) < 0)
                    return false;
            }
            else
            {
                // The decoder may hold a frame back until it is told the stream has ended.
                flushed = true;

                if (avcodec_send_packet (codec, nullptr) < 0)
                    return false;
            }
        }
    }

    /** Whether the last receiveFrame() that gave nothing found the end of a stream read without error. */
    bool reachedTheEnd() const noexcept { return demuxerEnded && decoderEnded; }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool flushed = false, demuxerEnded = false, decoderEnded = false;
};

//==============================================================================
FfmpegReader::FfmpegReader (juce::InputStream* sourceStream,
                            const juce::String& formatName,
                            const char* demuxers,
                            const char* decoders,
                            juce::int64 lengthFromTag)
    : juce::AudioFormatReader (sourceStream, formatName)
    , allowedDemuxers (demuxers)
    , allowedDecoders (decoders)
    , knownLength (lengthFromTag)
{
    if (input == nullptr || ! restart())
        return;

    const auto rate = decoder->codec->sample_rate;
    const auto channels = decoder->codec->ch_layout.nb_channels;
    const auto length = measureLength();

    if (length <= 0 || ! restart())
        return;

    sampleRate = (double) rate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = length;
    channelLayout = describeLayout (decoder->codec->ch_layout);

    // Vorbis and Opus give their channels in the Vorbis order, as the formats' own libraries hand them out.
    if (decoder->getDemuxerName() == "ogg")
    {
        sourceChannels = findVorbisOrder (decoder->codec->ch_layout);

        if (sourceChannels.empty())
            return;

        channelLayout = ChannelLayout::vorbisOrder (channels);
    }
    else
    {
        for (int channel = 0; channel < channels; ++channel)
            sourceChannels.push_back (channel);
    }

    open = true;
}

juce::int64 FfmpegReader::measureLength()
{
    const auto& stream = decoder->getStream();
    const auto rate = decoder->codec->sample_rate;
    const auto demuxer = decoder->getDemuxerName();

    // The edit list's duration: the encoder's delay and padding are not part of it.
    if (demuxer.startsWith ("mov") && stream.duration > 0 && stream.duration != AV_NOPTS_VALUE)
        return av_rescale_q (stream.duration, stream.time_base, AVRational { 1, rate });

    // An Ogg stream's duration runs from its first granule position to its last page's, which marks the
    // end of the audio exactly; the encoder's pre-skip, which the decoder drops, is counted in it. Where
    // the demuxer would misplace the start, or the file holds several streams, the format's own library
    // reads it.
    if (demuxer == "ogg")
    {
        if (decoder->format->nb_streams != 1 || stream.duration <= 0 || stream.duration == AV_NOPTS_VALUE || ! isOneStreamOfSeveralPages (*input))
            return -1;

        return av_rescale_q (stream.duration, stream.time_base, AVRational { 1, rate }) - stream.codecpar->initial_padding;
    }

    // The demuxer starts the stream after the encoder's delay, and the decoder's, only where it found them
    // in a LAME tag; the end it cuts by the padding recorded there, which only the tag's reader tells.
    if (demuxer == "mp3")
        return knownLength > 0 && stream.start_time != AV_NOPTS_VALUE && stream.start_time > 0 ? knownLength : -1;

    juce::int64 length = 0;

    // A raw stream's duration is only an estimate from its bit rate; its frames' headers are exact.
    if (demuxer == "aac")
    {
        while (decoder->readPacket())
        {
            if (decoder->packet->duration <= 0)
                return -1;

            length += av_rescale_q (decoder->packet->duration, stream.time_base, AVRational { 1, rate });
        }

        return length;
    }

    // Any other container tells its duration no more exactly than in milliseconds, and its packets may
    // hold several frames: what the decoder gives is counted. The sample rate and channel count must hold
    // throughout, as a read requires.
    numChannels = (unsigned int) decoder->codec->ch_layout.nb_channels;
    sampleRate = (double) rate;

    while (decodeNextFrame())
        length += pendingFrames;

    // The frames before damage are measured, and the read that reaches the damage fails: the file is then
    // taken for a damaged one of this format, not for one of no format at all.
    endsInDamage = ! decoder->reachedTheEnd();
    return length;
}

FfmpegReader::~FfmpegReader()
{
    // The library reads through the stream until it is closed, and the base class deletes the stream.
    decoder.reset();
}

bool FfmpegReader::restart()
{
    decoder = std::make_unique<Decoder>();
    nextSample = 0;
    pendingFrames = pendingUsed = 0;

    if (decoder->open (*input, allowedDemuxers, allowedDecoders))
        return true;

    decoder.reset();
    return false;
}

bool FfmpegReader::decodeNextFrame()
{
    if (! decoder->receiveFrame())
        return false;

    const auto& frame = *decoder->frame;
    const auto channels = (int) numChannels;

    if (frame.sample_rate != (int) sampleRate || frame.ch_layout.nb_channels != channels || ! isSampleFormatKnown (frame.format))
        return false;

    pendingFrames = frame.nb_samples;
    pendingUsed = 0;
    pending.resize ((size_t) pendingFrames * (size_t) channels);

    copyFrame (frame, pending.data());

    av_frame_unref (decoder->frame);
    return true;
}

bool FfmpegReader::readSamples (int* const* destChannels,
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

    if (startSampleInFile < nextSample && ! restart())
        return false;

    const auto channels = (int) numChannels;

    // Decodes its way forward to the start, dropping what lies before it.
    while (nextSample < startSampleInFile)
    {
        if (pendingUsed == pendingFrames && ! decodeNextFrame())
            return false;

        const auto skipped = (int) juce::jmin ((juce::int64) (pendingFrames - pendingUsed), startSampleInFile - nextSample);
        pendingUsed += skipped;
        nextSample += skipped;
    }

    int done = 0;

    while (done < numSamples)
    {
        if (pendingUsed == pendingFrames && ! decodeNextFrame())
            break;

        const auto numThisTime = juce::jmin (pendingFrames - pendingUsed, numSamples - done);

        for (int channel = 0; channel < juce::jmin (numDestChannels, channels); ++channel)
            if (auto* dest = destChannels[channel])
                std::copy_n (pending.data() + (size_t) sourceChannels[(size_t) channel] * (size_t) pendingFrames + (size_t) pendingUsed,
                             numThisTime,
                             reinterpret_cast<float*> (dest) + startOffsetInDestBuffer + done);

        pendingUsed += numThisTime;
        nextSample += numThisTime;
        done += numThisTime;
    }

    if (done == numSamples)
        return ! (endsInDamage && nextSample == lengthInSamples);

    DecodedFrames::clear (destChannels, numDestChannels, startOffsetInDestBuffer + done, startOffsetInDestBuffer + numSamples);
    return false;
}
