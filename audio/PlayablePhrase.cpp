/*
 * Turns the bytes of a WAV file into a buffer of floats that is fixed once built. fromWavFile
 * loads the whole file and passes it to fromWavBytes, which checks what the header claims before
 * it allocates the buffer and decodes into it.
 */
#include "PlayablePhrase.h"

#include <juce_audio_formats/juce_audio_formats.h>

PlayablePhrase::PlayablePhrase (juce::AudioBuffer<float> samplesToPlay, double rate)
    : samples (std::move (samplesToPlay))
    , sampleRate (rate)
{
}

std::shared_ptr<const PlayablePhrase> PlayablePhrase::fromWavBytes (const void* data, size_t numBytes, juce::String& error)
{
    juce::WavAudioFormat wavFormat;
    // The stream reads data in place without copying it, so the bytes must stay valid until this
    // call returns; decoding is over by then.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wavFormat.createReaderFor (new juce::MemoryInputStream (data, numBytes, false), true));

    if (reader == nullptr)
    {
        error = "The phrase is not a WAV file that can be played";
        return nullptr;
    }

    // A header may claim any channel count or length; JUCE's reader takes the count as signed and would
    // index its channels with it, and a length beyond the bytes at hand would only be read as silence.
    if (reader->numChannels < 1 || reader->numChannels > (unsigned int) maxChannels)
    {
        error = "The phrase claims " + juce::String ((juce::int64) reader->numChannels) + " channels";
        return nullptr;
    }

    // The bytes given cap the length: 4000 bytes of 16-bit stereo, at 4 bytes a frame, allow at
    // most 1000 frames whatever the header says. The jmax keeps the divisor above zero for samples
    // of fewer than 8 bits.
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) juce::jmax (1u, reader->bitsPerSample / 8);
    const auto numFrames = juce::jmin (reader->lengthInSamples, (juce::int64) numBytes / bytesPerFrame);

    if (numFrames <= 0 || reader->sampleRate <= 0)
    {
        error = "The phrase holds no audio";
        return nullptr;
    }

    if (numFrames > std::numeric_limits<int>::max())
    {
        error = "The phrase is too long to be played";
        return nullptr;
    }

    juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) numFrames);

    if (! reader->read (&samples, 0, (int) numFrames, 0, true, true))
    {
        error = "The phrase could not be decoded";
        return nullptr;
    }

    return std::make_shared<const PlayablePhrase> (std::move (samples), reader->sampleRate);
}

std::shared_ptr<const PlayablePhrase> PlayablePhrase::fromWavFile (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
    {
        error = "The phrase could not be read from " + file.getFullPathName();
        return nullptr;
    }

    return fromWavBytes (bytes.getData(), bytes.getSize(), error);
}
