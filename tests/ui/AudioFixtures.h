#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>
#include <vector>

//==============================================================================
/** Audio files for the import tests, made at test time with JUCE's own writers. */
namespace AudioFixtures
{
/** A plain 44-byte-header PCM WAV file of exactly totalBytes bytes (the data size must be whole frames). */
std::vector<std::uint8_t> makeWavBytes (int sampleRate, int numChannels, int bitsPerSample, size_t totalBytes);

/** Writes a sine of this shape with the given JUCE format ("WAV file", "FLAC file"); false on failure. */
bool writeSine (const juce::File& file,
                juce::AudioFormat& format,
                double sampleRate,
                int numChannels,
                int bitsPerSample,
                int numSamples);

/** The shape of a WAV file as JUCE reads it back. */
struct WavShape
{
    double sampleRate = 0;
    int numChannels = 0;
    int bitsPerSample = 0;
    juce::int64 lengthInSamples = 0;
};

std::optional<WavShape> readWavShape (const std::vector<std::uint8_t>& bytes);

/** The length and rate of any file JUCE's basic formats read. */
std::optional<WavShape> readShape (const juce::File& file);
} // namespace AudioFixtures
