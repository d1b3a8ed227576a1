#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads the AIFF and AIFF-C files JUCE's AIFF reader refuses or misreads (see AiffCodingsReader): A-law,
    mu-law and 64-bit floating point AIFF-C, and files whose sizes a writer to a pipe left unfilled, under
    the extensions ".aiff", ".aif" and ".aifc".

    It is registered before JUCE's AIFF format, which keeps every other file; this one opens only those.
    It cannot write.
*/
class AiffCodingsAudioFormat final : public ReadOnlyAudioFormat
{
public:
    AiffCodingsAudioFormat();
    ~AiffCodingsAudioFormat() override;

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override { return {}; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiffCodingsAudioFormat)
};
