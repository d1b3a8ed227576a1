#pragma once

#include "ReadOnlyAudioFormat.h"

//==============================================================================
/**
    Reads MPEG audio (MPEG-1, 2 and 2.5, layers I to III) through libmpg123, under the name and extension
    JUCE's own MP3 format has: "MP3 file", ".mp3".

    Unlike that format it decodes gaplessly: the encoder's delay and padding, which the LAME tag records,
    are cut away, so the decoded audio starts and ends where the encoded one did and a loop made of it does
    not stutter. Its length is exact: taken from that tag, or counted frame by frame when there is none.
    It cannot write.
*/
class Mp3AudioFormat final : public ReadOnlyAudioFormat
{
public:
    Mp3AudioFormat();
    ~Mp3AudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mp3AudioFormat)
};
