#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

//==============================================================================
/**
    What one fuzz input does, shared by the fuzz targets and by the unit tests that replay the committed
    corpora and reproducers. Each function returns a description of the rule the input broke, or an empty
    string; memory errors and undefined behaviour are the sanitizers' to report.
*/
namespace FuzzHarness
{
/** The largest phrase a scripted pedal may move: larger announcements are skipped, as the export job
    refuses them, so that one input stays quick. */
constexpr std::uint32_t maxScriptedPhraseBytes = 1u << 14;

/** Plays the input as a pedal's side of an exchange (see ScriptedTransport for its form): the handshake,
    then a phrase request with its data phase, then an announced phrase with its data phase, as the
    export and import jobs run them. The slot and the length of the phrase sent come from the script. */
juce::String runScriptedExchange (const std::uint8_t* script, size_t scriptSize);

//==============================================================================
/** The conversion fuzz targets, each with the files its inputs can pose as, picked by the first byte:
    "conversion" (the formats JUCE reads, FLAC in Ogg, and MPEG audio), "wavcodings" (A-law, mu-law and
    64-bit float WAV and AIFF-C, and WAV and AIFF of unfilled sizes), "opus" and "ffmpeg" (AAC and ALAC,
    raw ADTS, and Windows Media), the last two where the build has them. */
juce::StringArray getConversionTargets();

/** The extensions of a conversion target's files, or none for a name that is no such target. */
juce::StringArray getConversionExtensions (const juce::String& target);

/** The pedal formats a conversion writes, picked by the first byte divided by the target's number of
    extensions. */
struct PedalFormat
{
    float sampleRate;
    int bitsPerSample;
    int numChannels;
};

constexpr PedalFormat conversionFormats[] = { { 44100.0f, 16, 2 }, { 48000.0f, 24, 2 }, { 22050.0f, 8, 1 }, { 96000.0f, 32, 1 } };
constexpr int numConversionFormats = (int) std::size (conversionFormats);

/** The size limit of a conversion, in bytes: larger outputs are refused as the import refuses a phrase
    larger than the slot, which keeps each input quick. */
constexpr juce::int64 maxConvertedBytes = 1 << 20;

/** Writes the input, less its first byte, as a file with the extension of the target the first byte
    picks, and converts it in the pedal format the first byte picks, in the given folder. A conversion
    that succeeds must leave a WAV file of exactly that format; one that fails must leave no audio
    behind. */
juce::String convertArbitraryFile (const juce::String& target, const std::uint8_t* data, size_t size, const juce::File& scratchFolder);
} // namespace FuzzHarness
