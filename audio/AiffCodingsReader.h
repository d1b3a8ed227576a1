#pragma once

#include "PcmCodingsReader.h"

//==============================================================================
/**
    The reader behind AiffCodingsAudioFormat: the AIFF and AIFF-C files JUCE's AIFF reader refuses or
    misreads.

    Those are the AIFF-C codings it does not know, G.711 A-law ('alaw') and mu-law ('ulaw') and 64-bit
    floating point ('fl64'); and files of any coding it knows ('NONE', 'twos', 'sowt', 'fl32', and plain
    AIFF) whose sizes were never filled in, as a program writing to a pipe leaves them: a FORM size of 0
    or 0xFFFFFFFF, a sound data size of 0 or 0xFFFFFFFF, or the 0x7F000000 bytes that sox writes. Such a
    file's samples run to the end of the file, in whole frames, and no further than a frame count the
    header gives. Any other file is left to JUCE's reader.
*/
class AiffCodingsReader final : public PcmCodingsReader
{
public:
    /** Reads from the stream, which it owns (as every reader does) whether or not it opens. */
    AiffCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName);
    ~AiffCodingsReader() override;

    /** The value of an 80-bit IEEE extended floating point number, as AIFF gives its sample rate; 0 for a
        negative, infinite or undefined one. */
    static double readExtendedFloat (const juce::uint8* bytes) noexcept;

private:
    bool readHeader();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AiffCodingsReader)
};
