#include "WavCodingsAudioFormat.h"

#include "WavCodingsReader.h"

const char* const WavCodingsAudioFormat::formatName = "WAV file (A-law, mu-law or 64-bit float)";

WavCodingsAudioFormat::WavCodingsAudioFormat()
    : juce::AudioFormat (formatName, ".wav")
{
}

WavCodingsAudioFormat::~WavCodingsAudioFormat() = default;

juce::AudioFormatReader* WavCodingsAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<WavCodingsReader> (sourceStream, formatName);

    if (reader->isOpen())
        return reader.release();

    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;

    return nullptr;
}

juce::AudioFormatWriter* WavCodingsAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
