#include "PlatformAudioFormats.h"

void registerPlatformAudioFormats (juce::AudioFormatManager& manager)
{
    // Windows' decoder (wmvcore.dll, loaded when a file is opened) claims .mp3 as well; registered last, it
    // only reads what no format before it took, so an MP3 keeps the encoder delay and padding handling of
    // our own reader.
    manager.registerFormat (new juce::WindowsMediaAudioFormat(), false);
}
