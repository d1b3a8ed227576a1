#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    Another format's reader under a longer list of extensions, with that format's name.

    JUCE's readers know more than their extensions admit: its AIFF reader reads AIFF-C of the
    uncompressed kinds ('NONE', 'twos', 'sowt', 'fl32') though it claims only ".aiff .aif", and its Ogg
    Vorbis reader reads the ".oga" that the freedesktop names give Ogg audio. Keeping the reader's own
    format name keeps every rule the converter has for that format. It cannot write.
*/
class AudioFormatWithExtensions final : public juce::AudioFormat
{
public:
    AudioFormatWithExtensions (std::unique_ptr<juce::AudioFormat> formatToWrap, const juce::StringArray& extensions);
    ~AudioFormatWithExtensions() override;

    juce::Array<int> getPossibleSampleRates() override { return wrapped->getPossibleSampleRates(); }
    juce::Array<int> getPossibleBitDepths() override { return wrapped->getPossibleBitDepths(); }
    bool canDoStereo() override { return wrapped->canDoStereo(); }
    bool canDoMono() override { return wrapped->canDoMono(); }
    bool isCompressed() override { return wrapped->isCompressed(); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override;

    using juce::AudioFormat::createWriterFor;

private:
    std::unique_ptr<juce::AudioFormat> wrapped;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFormatWithExtensions)
};
