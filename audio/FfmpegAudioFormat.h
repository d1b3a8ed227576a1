#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    Reads AAC and ALAC through FFmpeg's libavformat and libavcodec: in MPEG-4 files (".m4a", ".mp4") and
    as raw ADTS streams (".aac").

    In an MPEG-4 file the edit list gives the exact length and the encoder's delay, which the decoder
    skips, so the audio starts and ends where the encoded one did. A raw ADTS stream records neither:
    its length is that of its whole frames, the encoder's delay included. Only the MPEG-4 and ADTS
    demuxers and the AAC and ALAC decoders are let near the input. It cannot write.
*/
class FfmpegAudioFormat final : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};
