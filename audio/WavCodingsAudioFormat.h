#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads the WAV codings JUCE's WAV reader refuses or misreads: G.711 A-law and mu-law (8 bits a
    sample), 64-bit floating point, and integer PCM whose samples leave part of their containers unused
    (12 bits in 16, 20 in 24), in plain or extensible WAV files, under the extension ".wav".

    It is registered before JUCE's WAV format, which would open such PCM with the wrong frame size, and
    opens none of the files that one reads right: every ordinary PCM and 32-bit float file. Its name differs from "WAV file" so that such a file is never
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
