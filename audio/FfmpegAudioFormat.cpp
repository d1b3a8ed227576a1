#include "FfmpegAudioFormat.h"

#include "FfmpegLibraries.h"
#include "FfmpegReader.h"

const char* const FfmpegAudioFormat::formatName = "AAC or ALAC file";

FfmpegAudioFormat::FfmpegAudioFormat()
    : ReadOnlyAudioFormat (formatName, ".m4a .mp4 .aac")
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::Result FfmpegAudioFormat::checkAvailable()
{
    return FfmpegLibraries::load();
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (checkAvailable().failed())
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return keepIfOpen (std::make_unique<FfmpegReader> (sourceStream, formatName), deleteStreamIfOpeningFails);
}
