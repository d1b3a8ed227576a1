#pragma once

#include "ChannelLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The reader behind OpusAudioFormat: decodes Ogg Opus with libopusfile into 32-bit floating point
    samples at 48 kHz, with the exact length the stream's granule positions give.

    A stream whose links change the channel count is not opened: one count must hold for the whole
    file. Its channels come in Vorbis's order for the channel mapping families 0 and 1, and are of
    unknown meaning for any other. A read that meets a hole in the data or the end of the stream before the announced length
    fails, so that damage is not passed off as silence.
*/
class OpusReader final : public juce::AudioFormatReader,
                         public ChannelLayout::Source
{
public:
    /** Reads from the stream, which it owns (as every reader does) whether or not it opens. */
    OpusReader (juce::InputStream* sourceStream, const juce::String& formatName);
    ~OpusReader() override;

    bool isOpen() const noexcept { return file != nullptr; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

    ChannelLayout describeChannels() const override { return channelLayout; }

private:
    struct OggOpusFileDeleter
    {
        void operator() (void* openedFile) const;
    };

    std::unique_ptr<void, OggOpusFileDeleter> file;
    juce::int64 nextSample = 0;
    std::vector<float> interleaved;
    ChannelLayout channelLayout;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpusReader)
};
