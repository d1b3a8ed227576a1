#pragma once

#include "ConversionOutput.h"
#include "LoopShaping.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <limits>

//==============================================================================
/**
    Turns an audio file into a WAV file in the pedal's own sample rate, bit depth and channel count.

    Any file that one of the registered formats reads can be converted, as long as its extension names the
    format that reads it: JUCE's WAV, AIFF, FLAC and Ogg Vorbis readers, and readers of our own for
    gapless MP3, the WAV codings JUCE's refuses, Opus, and AAC and ALAC (see registerFormats). A WAV file already in the pedal's format (its rate, channels and word length, in
    the coding the conversion would write) is copied unchanged, chunks and all, when it is a sound file (see
    WavFileStructure); when it is not, its whole frames are copied after a clean header. Anything else
    streams, 2048 samples at a time, through a resampler and a dither into JUCE's WAV writer, so that the
    decoded audio is never held in memory as a whole; where a second core repays it, the decoding runs a
    few blocks ahead on a thread of its own. The output has exactly floor (n * R / r) frames for n input frames
    at the rate r into the rate R, and starts at the input's first instant.

    The size of the output is known before anything is decoded: an input whose output would not fit a
    given limit is refused at once, and nothing is written.

    With loop shaping (see LoopShaping and LoopShaper) the decoded audio goes through a scratch file beside
    the output, which the conversion removes however it ends, and is shaped at the pedal's rate before
    the dither. A shaped output's size is known before decoding when its length is (a length in bars, or
    a crossfade alone); a trim's is known once the decoding has found the sound, and the output is still
    only created once it is known to fit. A length in bars that cuts the input, without a trim or a
    stretch, decodes it only as far as the phrase reaches (and the resampler's filter looks beyond that),
    so that its cost does not grow with the input's length; the input past that point is not read, and
    damage there goes unseen.

    A conversion only succeeds when the output holds every sample: a decoder that runs dry, an input that
    is shorter than its header says or holds no audio at all, or an output that cannot be written in full
    (a full disk) makes it fail, and convert() says which of these it was.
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
        decoderUnavailable, /**< Its format's decoder is a library that cannot be loaded here (the reason names it). */
        inputUnusable, /**< Its sample rate or length cannot give an output that fits a 32-bit count, or the loop
                            shaping cannot be done: this build lacks what it needs, its values contradict each
                            other, or the phrase is too quiet for its level target (the reason says which). */
        inputDamaged, /**< It ran out or failed before all its samples were read, or holds none. */
        inputTooShort, /**< It is whole, but too short to give a single sample at the pedal's rate, or nothing is
                            left of it after the trim or the crossfade. */
        pedalFormatUnsupported, /**< The WAV writer cannot write the pedal's bit depth or channel count. */
        outputTooLarge, /**< The output would be larger than the size limit; nothing was written. */
        outputNotWritable, /**< The output could not be created, written or completed, as on a full disk. */
        shapingOutOfRange, /**< Known before anything was decoded: the loop shaping asks more of this input than
                                can be done soundly (a stretch beyond the time stretcher's range; the reason
                                gives the figures). */
        stopped /**< The stop check asked the conversion to end; its output is gone. */
    };

    struct Outcome
    {
        Failure failure = Failure::none;

        /** What went wrong, for a developer; empty on success. */
        juce::String reason;

        /** The size of the output file in bytes, header included: what was written on success, what
            would have been with outputTooLarge, 0 when the conversion failed before it was known. */
        juce::int64 outputBytes = 0;

        /** What the loop shaping did, when any was asked for. */
        LoopShapingResult shaping;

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

    /** No limit on the size of the output. */
    static constexpr juce::int64 noSizeLimit = std::numeric_limits<juce::int64>::max();

    /** The same conversion, saying why it failed. An output that would be larger than sizeLimit bytes is
        refused with outputTooLarge before the input is decoded or the output created.

        Any shaping (see LoopShaping) is applied at the pedal's rate before the dither, and even a WAV file
        already in the pedal's format is then decoded rather than copied; Outcome::shaping says what was
        done. Shaping this build cannot do (see LoopShaper::check) is refused with inputUnusable before the
        input is read. */
    Outcome convert (const juce::String& inputPath,
                     const juce::String& outputPath,
                     float sampleRate,
                     int bitsPerSample,
                     int numChannels,
                     juce::int64 sizeLimit = noSizeLimit,
                     const LoopShaping& shaping = {});

    /** The same conversion into a file that the caller has created and holds open (see ConversionOutput),
        which must still be empty. scratchBase names the loop shaping's scratch files as outputPath does
        above; it is not used without shaping. After a failure the output holds anything at all: the caller
        throws it away. */
    Outcome convert (const juce::String& inputPath,
                     ConversionOutput& output,
                     const juce::File& scratchBase,
                     float sampleRate,
                     int bitsPerSample,
                     int numChannels,
                     juce::int64 sizeLimit = noSizeLimit,
                     const LoopShaping& shaping = {});

    /** Asked once per block of every stage (decoding, shaping, stretching, writing), on the thread that
        calls convert() and on the decoder's: when it says true, the conversion ends with Failure::stopped
        within a block, and its output and scratch files are gone. It must be safe to call from any thread. */
    void setStopCheck (std::function<bool()> shouldStop) { stopCheck = std::move (shouldStop); }

    /** The registered formats, for their names and the open dialog's wildcard. */
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    /** Registers the formats a conversion reads, in their order: the WAV and AIFF files JUCE's readers
        refuse or misread (A-law, mu-law, 64-bit float, PCM in wider containers, sizes left unfilled), WAV,
        AIFF and AIFF-C, FLAC, Ogg Vorbis, FLAC in Ogg, MPEG audio, and where the build has them Opus, AAC
        and ALAC, and Windows Media. */
    static void registerFormats (juce::AudioFormatManager& manager);

    /** The number of output samples for an input of this rate and length: floor (n * R / r) for n samples
        at the rate r into the rate R, exact in integers for whole rates. False when the input's rate is not a positive number or the count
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

    /** The most channels an input may have; more is taken as a damaged header. */
    static constexpr unsigned int maxInputChannels = 1024;

private:
    /** Gives the output once the input has been judged, or says why it cannot be had. */
    using OutputOpener = std::function<Outcome (ConversionOutput*& output)>;

    /** The conversion behind both entries, which have checked the request already. */
    Outcome convertInto (const juce::String& inputPath,
                         const OutputOpener& openOutput,
                         const juce::File& scratchBase,
                         float sampleRate,
                         int bitsPerSample,
                         int numChannels,
                         juce::int64 sizeLimit,
                         const LoopShaping& shaping);

    juce::AudioFormatManager formatManager;
    std::function<bool()> stopCheck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileConverter)
};
