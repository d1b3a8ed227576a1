#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    Another format under its own name, answering every question about what it can do as that format
    does, and reading through its reader unless a subclass reads otherwise. It cannot write.
*/
class WrappedAudioFormat : public juce::AudioFormat
{
public:
    ~WrappedAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override { return wrapped->getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wrapped->getPossibleBitDepths(); }
    bool canDoStereo() override { return wrapped->canDoStereo(); }
    bool canDoMono() override { return wrapped->canDoMono(); }
    bool isCompressed() override { return wrapped->isCompressed(); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) final;

    using juce::AudioFormat::createWriterFor;

protected:
    /** Under the wrapped format's own extensions. */
    explicit WrappedAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap);
    WrappedAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap, const juce::StringArray& extensions);

    const std::unique_ptr<juce::AudioFormat> wrapped;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedAudioFormat)
};
