#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/** The import's formats whose libraries a build may leave out (see the top CMakeLists.txt). */
namespace OptionalAudioFormats
{
/** Registers, after the formats every build has, the readers this build was made with. */
void registerFormats (juce::AudioFormatManager& manager);

/** The Vorbis format as the import registers it: read by FFmpeg's Vorbis decoder first where the build
    has FFmpeg, by the given format where not. */
juce::AudioFormat* createVorbisFormat (std::unique_ptr<juce::AudioFormat> vorbisFormat);

/** The MPEG audio format as the import registers it: layer III with a LAME tag read by FFmpeg's decoder
    first where the build has FFmpeg, everything by the given format where not. */
juce::AudioFormat* createMp3Format (std::unique_ptr<juce::AudioFormat> mp3Format);
} // namespace OptionalAudioFormats
