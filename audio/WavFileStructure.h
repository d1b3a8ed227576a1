#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The chunks of a WAV file as its bytes lay them out, read without decoding anything: what decides
    whether a file already in the pedal's format can be sent as it is.

    A file is sound when its RIFF size is the file's size less the 8 bytes of its header, its chunks
    (each padded to an even length) follow one another up to the very end of the file, it has one format
    chunk and one data chunk after it, and the data holds whole frames only.
*/
class WavFileStructure final
{
public:
    /** Reads the structure of the file; a file that is no RIFF WAVE file at all is not sound. */
    explicit WavFileStructure (const juce::File& file);

    /** True when the chunks are as the class's description says. */
    bool isSound() const noexcept { return sound; }

    /** True when the format chunk says integer PCM (8 to 24 bits) or IEEE floating point (32 bits) of this
        rate, sample size and channel count with a consistent block alignment and byte rate, as a plain or an
        extensible header, every bit of its samples valid: the coding the conversion writes for that format. */
    bool holdsSamplesOf (double sampleRate, int bitsPerSample, int numChannels) const noexcept;

    /** Where the data chunk's samples start in the file, and how many whole frames it holds that lie
        inside the file. */
    juce::int64 getDataStart() const noexcept { return dataStart; }
    juce::int64 getNumWholeFrames() const noexcept { return numWholeFrames; }

    /** True when the data chunk claims more bytes than the file has after its start. */
    bool isDataCutShort() const noexcept { return dataCutShort; }

private:
    bool sound = false, dataCutShort = false;
    int formatTag = 0, numChannels = 0, blockAlign = 0, bitsPerSample = 0, validBits = 0;
    juce::uint32 sampleRate = 0, bytesPerSecond = 0;
    juce::int64 dataStart = -1, dataSize = 0, numWholeFrames = 0;
};
