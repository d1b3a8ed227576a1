#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads AAC and ALAC through FFmpeg's libavformat and libavcodec: in MPEG-4 files (".m4a", ".mp4") and
    as raw ADTS streams (".aac").

    In an MPEG-4 file the edit list gives the exact length and the encoder's delay, which the decoder
    skips, so the audio starts and ends where the encoded one did. A raw ADTS stream records neither:
    its length is that of its whole frames, the encoder's delay included. Only the MPEG-4 and ADTS
    demuxers and the AAC and ALAC decoders are let near the input. It cannot write.
*/
class FfmpegAudioFormat final : public ReadOnlyAudioFormat
{
public:
    FfmpegAudioFormat();
    ~FfmpegAudioFormat() override;

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    bool isCompressed() override { return true; }

    juce::Result checkAvailable() override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};
