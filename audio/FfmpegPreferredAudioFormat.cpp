#include "FfmpegPreferredAudioFormat.h"

FfmpegPreferredAudioFormat::FfmpegPreferredAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap, const FfmpegAudioFormat::Family& ffmpegFamily)
    : juce::AudioFormat (formatToWrap->getFormatName(), formatToWrap->getFileExtensions())
    , wrapped (std::move (formatToWrap))
    , ffmpeg (ffmpegFamily)
{
}

FfmpegPreferredAudioFormat::~FfmpegPreferredAudioFormat() = default;

juce::AudioFormatReader* FfmpegPreferredAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto start = sourceStream->getPosition();

    if (auto* reader = ffmpeg.createReaderFor (sourceStream, false))
        return reader;

    // FFmpeg read from the start of the stream; the other reader begins where it was handed over.
    if (! sourceStream->setPosition (start))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return wrapped->createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* FfmpegPreferredAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
