/*
 * Always succeeds, since the linker has already bound FFmpeg's functions.
 */
#include "FfmpegLibraries.h"

juce::Result FfmpegLibraries::load()
{
    return juce::Result::ok();
}
