#include "OptionalAudioFormats.h"

#if WAVELIFT_HAS_OPUS
    #include "OpusAudioFormat.h"
#endif

#if WAVELIFT_HAS_FFMPEG
    #include "FfmpegAudioFormat.h"
#endif

void OptionalAudioFormats::registerFormats ([[maybe_unused]] juce::AudioFormatManager& manager)
{
#if WAVELIFT_HAS_OPUS
    manager.registerFormat (new OpusAudioFormat(), false);
#endif

#if WAVELIFT_HAS_FFMPEG
    manager.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::aacOrAlac), false);
    manager.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::windowsMedia), false);
#endif
}
