#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    FFmpeg's libavformat, libavcodec and libavutil, which read AAC, ALAC and the other formats of
    FfmpegReader.

    Where the system's own copies are used (Linux), they are loaded only when a file needs them: with
    their own dependencies they are over a hundred shared libraries, whose loading and symbol binding
    would otherwise take most of every start of the programs, also of those that never read such a file.
    The program then calls FFmpeg through functions of our own with FFmpeg's names, which forward to the
    loaded ones (FfmpegLibraries_loaded.cpp: a function FfmpegReader starts to call must be added to its
    list). Where FFmpeg is linked into the program (Windows), load() has nothing to do.
*/
namespace FfmpegLibraries
{
/** Makes FFmpeg's functions callable, loading the libraries the first time. Fails, with a reason that
    names what is missing, when a library or one of its functions cannot be found; FFmpeg's functions
    must then not be called. May be called from any thread, as often as needed. */
juce::Result load();
} // namespace FfmpegLibraries
