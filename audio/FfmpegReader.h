#pragma once

#include "ChannelLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The reader behind FfmpegAudioFormat: decodes the first audio stream of a file into 32-bit floating
    point samples, with none but the given demuxers and decoders.

    The length is known before the audio is read: from an MPEG-4 file's edit list, from a raw ADTS
    stream's frames' headers, from an Ogg stream's last granule position less the pre-skip, for an MP3
    from its LAME tag as another reader found it (FFmpeg applies the tag but does not tell), and for any
    other container (ASF's duration is in milliseconds) by decoding the stream once and counting its
    frames. The decoded audio is cut to that length: the padding the encoder added after the last sample
    is dropped; where the counting met damage, the read that reaches it fails. The channels' meaning is
    the decoder's channel layout; in Ogg, they come in the Vorbis order. A decoder that fails, or runs
    dry before that length, fails the read; so does a stream whose sample rate or channel count changes
    halfway. Reads go forwards; a read from an earlier position decodes again from the start.
*/
class FfmpegReader final : public juce::AudioFormatReader,
                           public ChannelLayout::Source
{
public:
    /** Reads from the stream, which it owns (as every reader does) whether or not it opens, with no
        demuxer and no decoder but those named in the comma-separated lists. An MP3's length is the one
        given, which another reader found in its LAME tag; without one (-1) an MP3 does not open. */
    FfmpegReader (juce::InputStream* sourceStream,
                  const juce::String& formatName,
                  const char* demuxers,
                  const char* decoders,
                  juce::int64 lengthFromTag = -1);
    ~FfmpegReader() override;

    bool isOpen() const noexcept { return open; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

    ChannelLayout describeChannels() const override { return channelLayout; }

private:
    struct Decoder;

    bool restart();
    bool decodeNextFrame();
    juce::int64 measureLength();

    const juce::String allowedDemuxers, allowedDecoders;
    const juce::int64 knownLength;

    std::unique_ptr<Decoder> decoder;
    juce::int64 nextSample = 0;
    bool open = false;

    /** Whether the stream broke off where its measured length ends. */
    bool endsInDamage = false;

    /** The frame decoded last, one channel after another, and how much of it has been handed out. */
    std::vector<float> pending;
    int pendingFrames = 0, pendingUsed = 0;

    /** For each channel handed out, the decoder's channel it comes from. */
    std::vector<int> sourceChannels;

    ChannelLayout channelLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegReader)
};
