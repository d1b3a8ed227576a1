/*
 * Forwards reading to a format object it owns, while the name and extensions are copied into the
 * base class at construction.
 */
#include "WrappedAudioFormat.h"

// The base class is initialised first, so the pointer, which must not be null, is read before it
// is moved from.
WrappedAudioFormat::WrappedAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap)
    : juce::AudioFormat (formatToWrap->getFormatName(), formatToWrap->getFileExtensions())
    , wrapped (std::move (formatToWrap))
{
}

WrappedAudioFormat::WrappedAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap, const juce::StringArray& extensions)
    : juce::AudioFormat (formatToWrap->getFormatName(), extensions)
    , wrapped (std::move (formatToWrap))
{
}

WrappedAudioFormat::~WrappedAudioFormat() = default;

juce::AudioFormatReader* WrappedAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    return wrapped->createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* WrappedAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    // The output stream is left untouched.
    return nullptr;
}
