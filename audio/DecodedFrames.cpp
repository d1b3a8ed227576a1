/*
 * Spreads interleaved float frames over the separate channels of a JUCE read, and zeroes the part
 * a read could not fill.
 */
#include "DecodedFrames.h"

namespace DecodedFrames
{
void copyInterleaved (const float* interleaved,
                      int numSourceChannels,
                      int firstFrame,
                      int numFrames,
                      int* const* destChannels,
                      int numDestChannels,
                      int destOffset) noexcept
{
    for (int channel = 0; channel < juce::jmin (numDestChannels, numSourceChannels); ++channel)
    {
        // JUCE passes int pointers even when the reader delivers floats.
        if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
        {
            dest += destOffset;
            // With 2 channels, firstFrame 3 and channel 1, reading starts at 3 * 2 + 1 = 7 and
            // goes on at 9.
            const auto* source = interleaved + (size_t) firstFrame * (size_t) numSourceChannels + (size_t) channel;

            for (int i = 0; i < numFrames; ++i)
                dest[i] = source[(size_t) i * (size_t) numSourceChannels];
        }
    }
}

void clear (int* const* destChannels, int numDestChannels, int start, int end) noexcept
{
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (auto* dest = destChannels[channel])
            std::fill (dest + start, dest + end, 0);
}
} // namespace DecodedFrames
