#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/** A folder of its own for one test, removed with everything in it when the test ends. */
class ScratchFolder final
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

//==============================================================================
/** What a test writes: two tones, 440 Hz on the first channel and 660 Hz on the others, at half scale. */
struct TestSignal
{
    double sampleRate = 44100.0;
    int numChannels = 2;
    int bitsPerSample = 16;
    int numSamples = 44100;
};

/** Writes the signal with the given format's writer; the metadata goes to the writer as it is. */
bool writeTestSignal (const juce::File& file,
                      juce::AudioFormat& format,
                      const TestSignal& signal,
                      const juce::StringPairArray& metadata = {},
                      int qualityOptionIndex = 0);

/** Writes the signal as a WAV file. */
bool writeTestWav (const juce::File& file, const TestSignal& signal, const juce::StringPairArray& metadata = {});

/** Writes the samples as a WAV file; 32 bits are written as floating point. */
bool writeWavSamples (const juce::File& file, double sampleRate, int bitsPerSample, const juce::AudioBuffer<float>& samples);

/** Writes the samples with the given format's writer, at its quality option. */
bool writeSamples (const juce::File& file, juce::AudioFormat& format, double sampleRate, int bitsPerSample, const juce::AudioBuffer<float>& samples, int qualityOptionIndex = 0);

/** The shape of an integer PCM WAV file that writePcmWav builds byte by byte, as JUCE's writer cannot. */
struct PcmWavShape
{
    double sampleRate = 48000.0;
    int containerBits = 16;
    int validBits = 16;

    /** WAVE_FORMAT_EXTENSIBLE with the valid bits and this mask; otherwise format tag 1, whose sample size
        is then the valid bits. */
    bool extensible = false;
    juce::uint32 channelMask = 0;

    /** Sets the container's bits below the valid ones, which a reader must drop. */
    bool fillUnusedBits = false;
};

/** Writes the samples rounded to the valid bits, at the top of each container. */
bool writePcmWav (const juce::File& file, const PcmWavShape& shape, const juce::AudioBuffer<float>& samples);

/** A sine of the given frequency and amplitude on every channel, computed in double precision. */
juce::AudioBuffer<float> makeTone (double frequency, double sampleRate, int numChannels, int numSamples, double amplitude = 0.5);

/** What a WAV reader finds in a file. */
struct WavContents
{
    bool readable = false;
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    juce::int64 lengthInSamples = 0;
    juce::AudioBuffer<float> audio;
};

WavContents readWav (const juce::File& file);

/** The number of times a channel crosses zero upwards: for a tone, its frequency times the seconds spanned. */
int countRisingZeroCrossings (const juce::AudioBuffer<float>& audio, int channel, int startSample, int numSamples);

/** The committed MPEG audio fixtures (see data/make-mp3-fixture.sh). By default one second of 44.1 kHz
    stereo, 440 Hz left and 660 Hz right, with lame's tag; "two-tones-44k1-untagged.mp3" is ten seconds
    without one. */
juce::File getMp3Fixture (const juce::String& name = "two-tones-44k1-stereo.mp3");

/** Writes a copy of a file with only its first numBytes. */
bool writeTruncatedCopy (const juce::File& source, const juce::File& destination, juce::int64 numBytes);

/** Where a RIFF chunk's four-letter id first appears in the bytes, or -1. */
int findChunkId (const juce::MemoryBlock& bytes, const char* chunkId);

/** The mode bits of a path (without following a final link), or -1. */
int getModeBits (const juce::File& file);
