/*
 * Settles at compile time which readers stand behind Opus, Vorbis, MPEG audio and the kinds only
 * FFmpeg reads. With FFmpeg built in, another library's format is wrapped together with the FFmpeg
 * kind for the same audio; without it, that format stands alone. Each raw pointer handed out
 * carries ownership with it.
 */
#include "OptionalAudioFormats.h"

#if WAVELIFT_HAS_OPUS
    #include "OpusAudioFormat.h"
#endif

#if WAVELIFT_HAS_FFMPEG
    #include "FfmpegAudioFormat.h"
    #include "FfmpegPreferredAudioFormat.h"
#endif

void OptionalAudioFormats::registerFormats ([[maybe_unused]] juce::AudioFormatManager& manager)
{
#if WAVELIFT_HAS_OPUS && WAVELIFT_HAS_FFMPEG
    manager.registerFormat (new FfmpegPreferredAudioFormat (std::make_unique<OpusAudioFormat>(), FfmpegAudioFormat::oggOpus), false);
#elif WAVELIFT_HAS_OPUS
    // The manager takes ownership; false keeps the format from becoming its default.
    manager.registerFormat (new OpusAudioFormat(), false);
#endif

#if WAVELIFT_HAS_FFMPEG
    manager.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::aacOrAlac), false);
    manager.registerFormat (new FfmpegAudioFormat (FfmpegAudioFormat::windowsMedia), false);
#endif
}

juce::AudioFormat* OptionalAudioFormats::createVorbisFormat (std::unique_ptr<juce::AudioFormat> vorbisFormat)
{
#if WAVELIFT_HAS_FFMPEG
    return new FfmpegPreferredAudioFormat (std::move (vorbisFormat), FfmpegAudioFormat::oggVorbis);
#else
    // Ownership leaves the unique_ptr here, so the caller has to register or delete the result.
    return vorbisFormat.release();
#endif
}

juce::AudioFormat* OptionalAudioFormats::createMp3Format (std::unique_ptr<juce::AudioFormat> mp3Format)
{
#if WAVELIFT_HAS_FFMPEG
    return new FfmpegPreferredAudioFormat (std::move (mp3Format), FfmpegAudioFormat::mp3);
#else
    return mp3Format.release();
#endif
}
