#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    What the readers of decoded floating point audio share: handing interleaved frames out into the
    separate channels an AudioFormatReader fills, and clearing what a read could not fill.
*/
namespace DecodedFrames
{
/** Copies numFrames interleaved frames of numSourceChannels channels, from the frame firstFrame on, into
    the float channels of a read at destOffset. Channels the read has beyond the source's, or that it
    leaves out (a null pointer), are not touched. */
void copyInterleaved (const float* interleaved,
                      int numSourceChannels,
                      int firstFrame,
                      int numFrames,
                      int* const* destChannels,
                      int numDestChannels,
                      int destOffset) noexcept;

/** Clears every channel of a read from the sample start up to, but not including, end. */
void clear (int* const* destChannels, int numDestChannels, int start, int end) noexcept;
} // namespace DecodedFrames
