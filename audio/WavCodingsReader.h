#pragma once

#include "PcmCodingsReader.h"

//==============================================================================
/**
    The reader behind WavCodingsAudioFormat: the WAV files JUCE's WAV reader refuses or misreads.

    Those are the codings it does not know, G.711 A-law and mu-law (8 bits a sample) and 64-bit floating
    point, in plain or extensible WAV files; and files of any coding whose sizes were never filled in, as
    a program writing to a pipe leaves them: a RIFF or data size of 0xFFFFFFFF, of 0, or the 0x7FFFF000
    that sox writes. Such a file's samples run to the end of the file, in whole frames. Any other file is
    left to JUCE's reader.
*/
class WavCodingsReader final : public PcmCodingsReader
{
public:
    /** Reads from the stream, which it owns (as every reader does) whether or not it opens. */
    WavCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName);
    ~WavCodingsReader() override;

private:
    bool readHeader();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavCodingsReader)
};
