#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The channel count a WAV file's header claims, read before JUCE's WAV reader sees the file.

    JUCE's reader names the channels that the header's speaker mask leaves unnamed as discrete channels,
    numbered upwards from 128 in an enumeration whose values end at 255. A header that claims more than
    128 such channels makes the reader's constructor form values the enumeration cannot hold, which is
    undefined behaviour, before any caller could look at the count. No real file has that many channels;
    such a header is refused first.
*/
namespace WavChannelCount
{
/** The most channels a WAV file may claim for JUCE's reader to name them all. */
constexpr int maxForJuceReader = 128;

/** The largest channel count that a format chunk of a RIFF, RIFX or RF64 WAVE stream claims, or 0 when
    the stream is not one or has no format chunk. */
int read (juce::InputStream& stream);
} // namespace WavChannelCount
