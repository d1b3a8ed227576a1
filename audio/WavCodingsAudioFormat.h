#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads the WAV codings JUCE's WAV reader refuses: G.711 A-law and mu-law (8 bits a sample) and 64-bit
    floating point, in plain or extensible WAV files, under the extension ".wav".

    It is registered after JUCE's WAV format, which keeps every ordinary PCM and 32-bit float file; this
    one opens only what that one did not. Its name differs from "WAV file" so that such a file is never
    taken for PCM that could be copied to the pedal as it is. It cannot write.
*/
class WavCodingsAudioFormat final : public ReadOnlyAudioFormat
{
public:
    WavCodingsAudioFormat();
    ~WavCodingsAudioFormat() override;

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override { return {}; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavCodingsAudioFormat)
};
