#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

//==============================================================================
/**
    A phrase of noise in whole 16-bit steps for the playback tests: it starts loud on both channels and
    is never silent, so that its first frame marks where it begins in a recording of silence, and any
    frame lost, added or changed shows. As frames (16-bit steps per channel) and as the pedal's WAV bytes
    at 44.1 kHz stereo.
*/
struct NoisePhrase
{
    using Frame = std::array<int, 2>;

    NoisePhrase (int numFrames, juce::int64 seed);

    /** The bytes of a 16-bit WAV file holding the frames exactly (JUCE's writer would scale a float by
        32767, which moves some steps by one). */
    juce::MemoryBlock toWavBytes() const;

    /** The first frame of a recording that is not silent; the recording's size when all of it is. */
    static size_t findStart (const std::vector<Frame>& recording);

    /** How many frames of the recording from start on are the phrase's, repeated when looping, until the
        first that is not. */
    size_t countFramesInPlace (const std::vector<Frame>& recording, size_t start, bool looping) const;

    std::vector<Frame> frames;
};
