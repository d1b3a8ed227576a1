#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The reader behind Mp3AudioFormat: decodes an MPEG audio stream with libmpg123 into 32-bit floating
    point samples, gaplessly and with an exact length.

    Layers I and II carry no tag of the encoder's delay, but their filter bank gives every stream the same
    one: 481 samples, which are dropped, so that the audio starts where the encoded one did. Such a stream
    records no length finer than its frames: it ends with the padding of its last frame.

    A stream that ends before the length its LAME tag announces, or whose sample rate or channel count
    changes halfway, fails the read that reaches that point, so that a cut-off file is not taken for a
    complete one.
*/
class Mp3Reader final : public juce::AudioFormatReader
{
public:
    /** Reads from the stream, which it owns (as every reader does) whether or not it opens. */
    explicit Mp3Reader (juce::InputStream* sourceStream);
    ~Mp3Reader() override;

    /** True when the stream holds MPEG audio whose format and length are known. */
    bool isOpen() const noexcept { return open; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    bool decodeInto (int* const* destChannels, int numDestChannels, int startOffset, int numSamples);

    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    juce::int64 nextSample = 0;

    /** Decoded samples before the first one of the encoded audio, which no read hands out. */
    juce::int64 leadingSamples = 0;

    bool open = false;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3Reader)
};
