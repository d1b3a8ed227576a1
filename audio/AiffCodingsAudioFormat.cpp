/*
 * Offers AiffCodingsReader as a format for the AIFF extensions; the reader parses the header as it
 * is constructed.
 */
#include "AiffCodingsAudioFormat.h"

#include "AiffCodingsReader.h"

const char* const AiffCodingsAudioFormat::formatName = "AIFF file (A-law, mu-law, 64-bit float or of unknown size)";

AiffCodingsAudioFormat::AiffCodingsAudioFormat()
    : ReadOnlyAudioFormat (formatName, ".aiff .aif .aifc")
{
}

AiffCodingsAudioFormat::~AiffCodingsAudioFormat() = default;

juce::AudioFormatReader* AiffCodingsAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // The reader gets the format's own name because AudioFileConverter refuses a file whose
    // reader's name matches no registered format.
    return keepIfOpen (std::make_unique<AiffCodingsReader> (sourceStream, formatName), deleteStreamIfOpeningFails);
}
