#include "OpusAudioFormat.h"

#include "OpusReader.h"

const char* const OpusAudioFormat::formatName = "Opus file";

OpusAudioFormat::OpusAudioFormat()
    : juce::AudioFormat (formatName, ".opus .ogg .oga")
{
}

OpusAudioFormat::~OpusAudioFormat() = default;

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<OpusReader> (sourceStream, formatName);

    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
