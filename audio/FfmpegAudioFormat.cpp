/*
 * Ties a family of formats to FFmpeg. A constant Family supplies the names and lists;
 * createReaderFor makes sure the libraries can be called, then gives the stream and those lists to
 * an FfmpegReader, which goes through keepIfOpen.
 */
#include "FfmpegAudioFormat.h"

#include "FfmpegLibraries.h"
#include "FfmpegReader.h"

const FfmpegAudioFormat::Family FfmpegAudioFormat::aacOrAlac { "AAC or ALAC file", ".m4a .mp4 .aac", "mov,aac", "aac,alac" };

const FfmpegAudioFormat::Family FfmpegAudioFormat::windowsMedia { "Windows Media audio file", ".wma .asf", "asf", "wmav1,wmav2,wmapro,wmalossless" };

const FfmpegAudioFormat::Family FfmpegAudioFormat::oggVorbis { "Ogg-Vorbis file", ".ogg .oga", "ogg", "vorbis" };

const FfmpegAudioFormat::Family FfmpegAudioFormat::oggOpus { "Opus file", ".opus .ogg .oga", "ogg", "opus" };

const FfmpegAudioFormat::Family FfmpegAudioFormat::mp3 { "MP3 file", ".mp3 .mp2 .mpa", "mp3", "mp3float" };

FfmpegAudioFormat::FfmpegAudioFormat (const Family& familyToRead)
    : ReadOnlyAudioFormat (familyToRead.formatName, familyToRead.extensions)
    , family (familyToRead)
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::Result FfmpegAudioFormat::checkAvailable()
{
    return FfmpegLibraries::load();
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // Must come before the reader is made, as FFmpeg's functions may not be called after a failed
    // load. No reader has the stream yet, so it is deleted here if the caller asked for that.
    if (checkAvailable().failed())
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return keepIfOpen (std::make_unique<FfmpegReader> (sourceStream, family.formatName, family.demuxers, family.decoders),
                       deleteStreamIfOpeningFails);
}
