/*
 * Wraps each stream in an OggFlacReader for keepIfOpen(); the format and its readers are given the
 * same formatName, so that the two agree.
 */
#include "OggFlacAudioFormat.h"

#include "OggFlacReader.h"

const char* const OggFlacAudioFormat::formatName = "Ogg FLAC file";

OggFlacAudioFormat::OggFlacAudioFormat()
    : ReadOnlyAudioFormat (formatName, ".oga .ogg")
{
}

OggFlacAudioFormat::~OggFlacAudioFormat() = default;

juce::AudioFormatReader* OggFlacAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return keepIfOpen (std::make_unique<OggFlacReader> (sourceStream, formatName), deleteStreamIfOpeningFails);
}
