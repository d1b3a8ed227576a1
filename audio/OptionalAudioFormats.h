#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/** The import's formats whose libraries a build may leave out (see the top CMakeLists.txt). */
namespace OptionalAudioFormats
{
/** Registers, after the formats every build has, the readers this build was made with. */
void registerFormats (juce::AudioFormatManager& manager);
} // namespace OptionalAudioFormats
