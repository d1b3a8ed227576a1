#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Registers the formats that only this platform's own decoders read, after the program's own: on Windows,
    Windows Media (.wma, .wmv, .asf, .wm); elsewhere none. One implementation per platform, chosen at build
    time. */
void registerPlatformAudioFormats (juce::AudioFormatManager& manager);
