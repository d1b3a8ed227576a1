#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads Ogg Opus through libopusfile, as ".opus", and in ".ogg" and ".oga" files that hold Opus rather
    than Vorbis (it is registered after the Vorbis format, which opens those first).

    Opus always decodes at 48 kHz. The encoder's pre-skip and the end the last page's granule position
    marks are cut away, so the decoded audio has the exact length and start of the encoded one. It
    cannot write.
*/
class OpusAudioFormat final : public ReadOnlyAudioFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override { return { 48000 }; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpusAudioFormat)
};
