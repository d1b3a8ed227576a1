#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    Turns an audio file into a WAV file in the pedal's own sample rate, bit depth and channel count.

    Any file that one of JUCE's basic formats reads can be converted, as long as its extension names the
    format that reads it. A WAV file already in the pedal's format is copied unchanged, chunks and all;
    anything else streams through a resampler into JUCE's WAV writer, 2048 samples at a time, so that the
    decoded audio is never held in memory as a whole.

    A conversion only succeeds when the output holds every sample: a decoder that runs dry, an input that
    is shorter than its header says, or an output that cannot be written in full (a full disk) makes it
    fail, and convert() says which of these it was.
*/
class AudioFileConverter final
{
public:
    /** Why a conversion failed. */
    enum class Failure
    {
        none,
        inputMissing, /**< The input path names no file. */
        inputNotReadable, /**< No registered format reads it, or its extension names another format. */
        inputUnusable, /**< Its sample rate or length cannot give an output that fits a 32-bit count. */
        inputDamaged, /**< It ran out or failed before all its samples were read. */
        pedalFormatUnsupported, /**< The WAV writer cannot write the pedal's bit depth or channel count. */
        outputNotWritable /**< The output could not be created, written or completed, as on a full disk. */
    };

    struct Outcome
    {
        Failure failure = Failure::none;

        /** What went wrong, for a developer; empty on success. */
        juce::String reason;

        bool wasOk() const noexcept { return failure == Failure::none; }

        /** True when the output could not be written: the input itself may be fine. */
        bool isWriteFailure() const noexcept { return failure == Failure::outputNotWritable; }
    };

    //==============================================================================
    AudioFileConverter();
    ~AudioFileConverter();

    /** Writes to outputPath a WAV file of the given sample rate, bit depth and channel count that holds the
        audio of the input file. Returns true when the file was written in full. */
    bool convertToWav (juce::String inputPath, juce::String outputPath, float sampleRate, int bitsPerSample, int numChannels);

    /** The same conversion, saying why it failed. */
    Outcome convert (const juce::String& inputPath,
                     const juce::String& outputPath,
                     float sampleRate,
                     int bitsPerSample,
                     int numChannels);

    /** The registered formats, for their names and the open dialog's wildcard. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    /** The number of output samples for an input of this rate and length: the length divided by the ratio
        of the two rates, truncated. False when the input's rate is not a positive number or the count
        does not fit an int, so that no conversion runs on undefined arithmetic. */
    static bool computeOutputSampleCount (double inputSampleRate,
                                          juce::int64 inputLengthInSamples,
                                          double outputSampleRate,
                                          int& numOutputSamples) noexcept;

    /** Block size of the streaming conversion, in samples. */
    static constexpr int blockSize = 2048;

    /** The most channels a pedal format may have: JUCE describes the channels of a larger WAV file with
        values its channel types cannot hold, and its writers overrun a table of 256 channels. */
    static constexpr int maxPedalChannels = 128;

private:
    juce::AudioFormatManager formatManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileConverter)
};
