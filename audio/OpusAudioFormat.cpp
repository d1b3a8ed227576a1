/*
 * Lets OpusReader decide, by opening or not, whether a stream is accepted.
 */
#include "OpusAudioFormat.h"

#include "OpusReader.h"

const char* const OpusAudioFormat::formatName = "Opus file";

OpusAudioFormat::OpusAudioFormat()
    : ReadOnlyAudioFormat (formatName, ".opus .ogg .oga")
{
}

OpusAudioFormat::~OpusAudioFormat() = default;

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // The reader is given formatName too, so both report the same name.
    return keepIfOpen (std::make_unique<OpusReader> (sourceStream, formatName), deleteStreamIfOpeningFails);
}
