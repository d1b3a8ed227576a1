#include "PlatformAudioFormats.h"

// No decoder of the system's own is used here: every format is read by the program's own code.
void registerPlatformAudioFormats (juce::AudioFormatManager&) {}
