#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads FLAC in Ogg through libFLAC (see OggFlacReader), under the extensions ".oga" and ".ogg" that
    JUCE's Ogg Vorbis format also claims; this one opens only what that one refused. A native FLAC file is
    JUCE's FLAC format's. It cannot write.
*/
class OggFlacAudioFormat final : public ReadOnlyAudioFormat
{
public:
    OggFlacAudioFormat();
    ~OggFlacAudioFormat() override;

    static const char* const formatName;

    juce::Array<int> getPossibleSampleRates() override { return {}; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OggFlacAudioFormat)
};
