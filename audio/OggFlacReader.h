#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The reader behind OggFlacAudioFormat: decodes FLAC in an Ogg stream with libFLAC into integers of the
    stream's own width, so that a pedal of that width and rate gets them unchanged.

    The length is the stream's own count of samples; where the encoder could not fill it in (as FFmpeg
    leaves it in Ogg) the stream is decoded once and its samples are counted, up to any damage. A stream
    that fails to decode, or ends before that length, fails the read that reaches that point. Reads go forwards; a read
    from another position seeks there.
*/
class OggFlacReader final : public juce::AudioFormatReader
{
public:
    /** Reads from the stream, which it owns (as every reader does) whether or not it opens. */
    OggFlacReader (juce::InputStream* sourceStream, const juce::String& formatName);
    ~OggFlacReader() override;

    bool isOpen() const noexcept { return open; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    struct Decoder;

    bool restart();

    std::unique_ptr<Decoder> decoder;
    juce::int64 nextSample = 0;
    bool open = false;

    /** Whether the stream broke off where its counted length ends. */
    bool endsInDamage = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OggFlacReader)
};
