/*
 * Wraps each stream in an Mp3Reader and passes it to keepIfOpen(), along with the caller's choice
 * of whether a stream that fails to open is deleted.
 */
#include "Mp3AudioFormat.h"

#include "Mp3Reader.h"

Mp3AudioFormat::Mp3AudioFormat()
    : ReadOnlyAudioFormat ("MP3 file", ".mp3 .mp2 .mpa")
{
}

Mp3AudioFormat::~Mp3AudioFormat() = default;

juce::Array<int> Mp3AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::AudioFormatReader* Mp3AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return keepIfOpen (std::make_unique<Mp3Reader> (sourceStream), deleteStreamIfOpeningFails);
}
