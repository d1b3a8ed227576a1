#pragma once

#include "FfmpegAudioFormat.h"
#include "WrappedAudioFormat.h"

//==============================================================================
/**
    Another format, with its name and extensions, whose files FFmpeg's own decoder reads where it gives
    what the format's own reader gives: the same sample rate, channels and length, which for an MP3
    FFmpeg takes from the LAME tag as the format's reader found it.

    FFmpeg's Vorbis, Opus and MP3 decoders take less time than libvorbis, libopus and libmpg123 for the
    same samples, within the floating point noise of the codecs. Every file is opened by the format's own
    reader first, which keeps that format's rules for what it reads and refuses; where FFmpeg's
    libraries, demuxer or decoder are missing or disagree, that reader reads it. It cannot write.
*/
class FfmpegPreferredAudioFormat final : public WrappedAudioFormat
{
public:
    /** Reads through the FFmpeg family's demuxers and decoders under the wrapped format's name, and
        through the wrapped format where that does not do. */
    FfmpegPreferredAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap, const FfmpegAudioFormat::Family& ffmpegFamily);
    ~FfmpegPreferredAudioFormat() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    const FfmpegAudioFormat::Family family;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegPreferredAudioFormat)
};
