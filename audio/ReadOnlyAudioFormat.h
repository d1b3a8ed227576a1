#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The common ground of the formats of our own: each reads mono or stereo (and more) through a reader of
    its own and cannot write.
*/
class ReadOnlyAudioFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) final;

    using juce::AudioFormat::createWriterFor;

    /** Whether this format can read anything in this run of the program: one whose decoder is a library
        loaded when first needed says here why it cannot be. */
    virtual juce::Result checkAvailable() { return juce::Result::ok(); }

protected:
    /** Hands over a reader that opened its stream. One that did not is deleted, and with it the stream only
        when the caller asked for that: createReaderFor's rule for a stream that holds no such format. */
    template <typename Reader>
    static juce::AudioFormatReader* keepIfOpen (std::unique_ptr<Reader> reader, bool deleteStreamIfOpeningFails)
    {
        if (reader->isOpen())
            return reader.release();

        if (! deleteStreamIfOpeningFails)
            reader->input = nullptr;

        return nullptr;
    }
};
