/*
 * Reads through the wrapped format while claiming the extensions given here, which replace that
 * format's own.
 */
#include "AudioFormatWithExtensions.h"

// The base is initialised before the member, so the name is read while formatToWrap still owns the
// format.
AudioFormatWithExtensions::AudioFormatWithExtensions (std::unique_ptr<juce::AudioFormat> formatToWrap, const juce::StringArray& extensions)
    : juce::AudioFormat (formatToWrap->getFormatName(), extensions)
    , wrapped (std::move (formatToWrap))
{
}

AudioFormatWithExtensions::~AudioFormatWithExtensions() = default;

juce::AudioFormatReader* AudioFormatWithExtensions::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return wrapped->createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* AudioFormatWithExtensions::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
