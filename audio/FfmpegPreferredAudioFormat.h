#pragma once

#include "FfmpegAudioFormat.h"

//==============================================================================
/**
    Another format, with its name and extensions, whose files FFmpeg's own decoder reads where FFmpeg
    has it: the wrapped format's reader takes only what FFmpeg's libraries, demuxer or decoder cannot.

    FFmpeg's Opus and Vorbis decoders take less time than libopus and libvorbis for the same samples,
    within the floating point noise of the codecs, and the same start and length. A file whose reader
    is chosen by its content (Vorbis, FLAC and Opus share ".ogg") is refused by this one when it holds
    another codec. It cannot write.
*/
class FfmpegPreferredAudioFormat final : public juce::AudioFormat
{
public:
    /** Reads through FFmpeg's family's demuxers and decoders under the wrapped format's name, and
        through the wrapped format where that fails. */
    FfmpegPreferredAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap, const FfmpegAudioFormat::Family& ffmpegFamily);
    ~FfmpegPreferredAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return wrapped->getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wrapped->getPossibleBitDepths(); }
    bool canDoStereo() override { return wrapped->canDoStereo(); }
    bool canDoMono() override { return wrapped->canDoMono(); }
    bool isCompressed() override { return wrapped->isCompressed(); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;

private:
    std::unique_ptr<juce::AudioFormat> wrapped;
    FfmpegAudioFormat ffmpeg;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegPreferredAudioFormat)
};
