#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads the WAV files JUCE's WAV reader refuses or misreads (see WavCodingsReader): G.711 A-law and
    mu-law, 64-bit floating point, integer PCM whose samples leave part of their containers unused (12
    bits in 16, 20 in 24), and files whose sizes a writer to a pipe left unfilled, under the extension
    ".wav".

    It is registered before JUCE's WAV format, which would open such PCM with the wrong frame size and such
    sizes as billions of samples, and opens none of the files that one reads right. Its name differs from
    "WAV file" so that such a file is never taken for PCM that could be copied to the pedal as it is. It
    cannot write.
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
