#include "FfmpegAudioFormat.h"

#include "FfmpegReader.h"

const char* const FfmpegAudioFormat::formatName = "AAC or ALAC file";

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat (formatName, ".m4a .mp4 .aac")
{
}

FfmpegAudioFormat::~FfmpegAudioFormat() = default;

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<FfmpegReader> (sourceStream, formatName);

    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* FfmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
