/*
 * Wraps each stream in a new WavCodingsReader and returns what keepIfOpen makes of it, passing on
 * the caller's choice about deleting the stream if opening fails.
 */
#include "WavCodingsAudioFormat.h"

#include "WavCodingsReader.h"

const char* const WavCodingsAudioFormat::formatName = "WAV file (A-law, mu-law, 64-bit float, PCM in wider containers or of unknown size)";

WavCodingsAudioFormat::WavCodingsAudioFormat()
    : ReadOnlyAudioFormat (formatName, ".wav")
{
}

WavCodingsAudioFormat::~WavCodingsAudioFormat() = default;

juce::AudioFormatReader* WavCodingsAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return keepIfOpen (std::make_unique<WavCodingsReader> (sourceStream, formatName), deleteStreamIfOpeningFails);
}
