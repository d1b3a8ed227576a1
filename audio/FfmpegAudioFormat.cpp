/*
 * Claims the AAC and ALAC extensions and gives each stream to a new FfmpegReader, which keepIfOpen
 * receives together with the caller's choice about deletion.
 */
#include "FfmpegAudioFormat.h"

#include "FfmpegReader.h"

const char* const FfmpegAudioFormat::formatName = "AAC or ALAC file";

FfmpegAudioFormat::FfmpegAudioFormat()
    : ReadOnlyAudioFormat (formatName, ".m4a .mp4 .aac")
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return keepIfOpen (std::make_unique<FfmpegReader> (sourceStream, formatName), deleteStreamIfOpeningFails);
}
