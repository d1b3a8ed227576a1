#pragma once

#include "PcmCodingsReader.h"

//==============================================================================
/**
    The reader behind WavCodingsAudioFormat: the WAV files JUCE's WAV reader refuses or misreads.

    Those are the codings it does not know, G.711 A-law and mu-law (8 bits a sample) and 64-bit floating
    point, in plain or extensible WAV files; integer PCM whose samples do not fill their containers (12
    bits in 16, 20 in 24), as a plain header with an odd sample size or an extensible one whose valid bits
    are fewer than its container's, each sample taking the container the block alignment gives; and files
    of any coding whose sizes were never filled in, as a program writing to a pipe leaves them: a RIFF or
    data size of 0xFFFFFFFF, of 0, or the 0x7FFFF000 that sox writes. Such a file's samples run to the end
    of the file, in whole frames. Any other file is left to JUCE's reader.

    The channels' meaning is the extensible header's channel mask, or WAV's default order.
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
