#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads a family of compressed formats through FFmpeg's libavformat and libavcodec, each family under
    a name and extensions of its own, with only its own demuxers and decoders let near the input:

    - aacOrAlac: AAC and ALAC in MPEG-4 files (".m4a", ".mp4") and AAC as raw ADTS streams (".aac"), through
      the "mov" and "aac" demuxers and the "aac" and "alac" decoders. In an MPEG-4 file the edit list gives
      the exact length and the encoder's delay, which the decoder skips, so the audio starts and ends where
      the encoded one did. A raw ADTS stream records neither: its length is that of its whole frames, the
      encoder's delay included.
    - windowsMedia: Windows Media Audio 1, 2, Pro and Lossless in ASF files (".wma", ".asf"), through the
      "asf" demuxer and the "wmav1", "wmav2", "wmapro" and "wmalossless" decoders. ASF records its duration
      in milliseconds only and no encoder delay: the length is that of every frame the decoders give.

    - oggVorbis, oggOpus and mp3: Vorbis and Opus in Ogg and MPEG layer III, through the "ogg" and "mp3"
      demuxers and FFmpeg's own "vorbis", "opus" and "mp3float" decoders, under the names of the formats
      they stand in for (FfmpegPreferredAudioFormat), which read them with libvorbis, libopus and
      libmpg123 where FFmpeg cannot.

    An FFmpeg built for this program needs exactly those demuxers, the "aac" and "mpegaudio" parsers and
    those decoders (and libswresample, which the Opus decoder uses). It cannot write.
*/
class FfmpegAudioFormat final : public ReadOnlyAudioFormat
{
public:
    /** A format's name and extensions, and FFmpeg's names of the demuxers and decoders it may use, each
        list separated by commas. */
    struct Family
    {
        const char* formatName;
        const char* extensions;
        const char* demuxers;
        const char* decoders;
    };

    static const Family aacOrAlac;
    static const Family windowsMedia;
    static const Family oggVorbis;
    static const Family oggOpus;
    static const Family mp3;

    explicit FfmpegAudioFormat (const Family& familyToRead);
    ~FfmpegAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    bool isCompressed() override { return true; }

    juce::Result checkAvailable() override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    const Family family;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FfmpegAudioFormat)
};
