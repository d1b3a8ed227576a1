#pragma once

#include "ChannelLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The reader behind FfmpegAudioFormat: decodes the first AAC or ALAC stream of a file into 32-bit
    floating point samples.

    The length comes from the container before anything is decoded (for a raw ADTS stream, from its
    frames' headers), and the decoded audio is cut to it: the padding the encoder added after the last
    sample is dropped. The channels' meaning is the decoder's channel layout. A decoder that fails, or runs dry before that length, fails the read; so does a
    stream whose sample rate or channel count changes halfway. Reads go forwards; a read from an earlier
    position decodes again from the start.
*/
class FfmpegReader final : public juce::AudioFormatReader,
                           public ChannelLayout::Source
{
public:
    /** Reads from the stream, which it owns (as every reader does) whether or not it opens. */
    FfmpegReader (juce::InputStream* sourceStream, const juce::String& formatName);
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

    std::unique_ptr<Decoder> decoder;
    juce::int64 nextSample = 0;
    bool open = false;

    /** The frame decoded last, interleaved, and how much of it has been handed out. */
    std::vector<float> pending;
    int pendingFrames = 0, pendingUsed = 0;

    ChannelLayout channelLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegReader)
};
