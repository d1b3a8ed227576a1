#pragma once

#include "LoopShaping.h"
#include "LoudnessMeter.h"
#include "ScratchAudioFile.h"
#include "TruePeakMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

//==============================================================================
/**
    Shapes a phrase into a loop (see LoopShaping): trim, length, seam, level, in that order, on the audio at
    the pedal's rate and channel count.

    Most of the shaping needs the whole phrase before it can give its first frame (where the sound ends,
    how loud it is, what the end holds that the crossfade mixes into the start), so the decoded audio goes
    into a scratch file beside the output (see ScratchAudioFile) and is read back: once to measure the
    level when a loudness or peak target is set, and once while the output is written. A stretch reads the
    trimmed phrase once more through the time stretcher into a second scratch file. Nothing is held in
    memory but a few blocks, whatever the phrase's length, and a cut to a length in bars takes only the
    frames it keeps (see getNumFramesToDecode).

    Use: addDecoded() for every decoded block, finishDecoding(), then readOutput() block by block for
    getOutputLength() frames; getResult() then says what was done.
*/
class LoopShaper final
{
public:
    /** Why shaping failed. */
    enum class Problem
    {
        none,
        unsupported, /**< The build cannot do what is asked, or the options contradict each other. */
        nothingLeft, /**< Nothing is left of the phrase: silence to the trim, or shorter than the crossfade. */
        tooQuiet, /**< The phrase is too quiet to measure for a level target. */
        tooLarge, /**< The shaped phrase would be longer than the limit. */
        lengthUnusable, /**< The length asked for cannot be written. */
        tooShortToMeasure, /**< The phrase is shorter than the 400 ms a loudness measurement needs. */
        stretchOutOfRange, /**< The stretch would change the length by more than the time stretcher can do soundly. */
        stopped, /**< The stop check said stop. */
        scratchFailed /**< A scratch file could not be written or read back. */
    };

    struct Status
    {
        Problem problem = Problem::none;
        juce::String reason;

        bool failed() const noexcept { return problem != Problem::none; }
    };

    /** Whether this build can do what the shaping asks and its values make sense; a front end can ask
        this before anything else happens. */
    static Status check (const LoopShaping& shaping);

    /** The output's exact length in frames when it is known before decoding: with a length in bars, or
        when nothing but the crossfade changes the length of a phrase of unshapedFrames frames. Nothing
        when the trim has to find it; 0 or less when nothing would be left. */
    static std::optional<juce::int64> getLengthKnownBeforeDecoding (const LoopShaping& shaping, double sampleRate, juce::int64 unshapedFrames);

    /** Whether a stretch of a phrase of numInputFrames to the length in bars (and the crossfade) stays within
        the ratios the time stretcher handles soundly; Problem::stretchOutOfRange says by how much not.
        Without a stretch there is nothing to judge. */
    static Status checkStretchRatio (const LoopShaping& shaping, double sampleRate, juce::int64 numInputFrames);

    /** The most a stretch may lengthen a phrase, and as much it may shorten it. Beyond this the stretcher's
        input step falls below one frame at the lowest pedal rate (8 kHz), its results are unsound, and
        further on (about 4400 times at 44.1 kHz) it writes past its own buffers. */
    static constexpr double maxStretchRatio = 64.0;

    /** The shortest phrase whose loudness can be measured: one gating block of BS.1770. */
    static constexpr double shortestMeasurableSeconds = 0.4;

    /** The number of frames of an exact length in bars at this rate (see LoopShaping::Length). */
    static double getFramesOfLength (const LoopShaping::Length& length, double sampleRate);

    /** numPhraseFrames is the length of the unshaped phrase at this rate, of which the shaper is given the
        first getNumFramesToDecode(). scratchBase names the scratch files: its path with ".shaping" and
        ".stretched" appended. quantisationStep is the output's smallest step at full scale 1 (0 for
        floating point), which the true-peak limit keeps clear of. maxOutputFrames stops the decoding
        early once the shaped phrase is sure to be longer. */
    LoopShaper (const LoopShaping& shaping,
                double sampleRate,
                int numChannels,
                juce::int64 numPhraseFrames,
                double quantisationStep,
                const juce::File& scratchBase,
                juce::int64 maxOutputFrames);

    ~LoopShaper();

    /** Asked once per block of the work finishDecoding() does (the stretch, the level's measurement);
        true ends it with Problem::stopped. */
    void setStopCheck (std::function<bool()> shouldStop) { stopCheck = std::move (shouldStop); }

    /** How many of the phrase's first frames the shaping uses; the rest need not be decoded. A length in
        bars that neither trims nor stretches uses the frames up to its cut and the crossfade's beyond it,
        however long the phrase. A trim uses every frame, as it reports how much it cut at the end; so does
        a stretch, whose ratio is the whole phrase's length to the length in bars. */
    juce::int64 getNumFramesToDecode() const noexcept { return numFramesToDecode; }

    /** Creates the scratch file. */
    Status startDecoding();

    /** Takes the next decoded frames, numChannels channels of numFrames each: getNumFramesToDecode() in
        all before finishDecoding(). */
    Status addDecoded (const float* const* channels, int numFrames);

    /** Ends the decoding: finds the trim, stretches, and measures the level when a target is set. */
    Status finishDecoding();

    /** The number of frames the output has, known after finishDecoding(). */
    juce::int64 getOutputLength() const noexcept { return outputLength; }

    /** Whether the shaping changes sample values, rather than only cutting away or adding silence: the
        output then needs dither like any other computed audio. */
    bool altersSamples() const noexcept;

    /** Fills the first numFrames frames of block (numChannels channels) with the next frames of the
        shaped output, from its start on. */
    Status readOutput (juce::AudioBuffer<float>& block, int numFrames);

    /** What the shaping did, once readOutput() has given the whole output: the loudness reached is that of
        what it gave (from the level's measurement, scaled by the gain), and the true peak is measured on it. */
    LoopShapingResult getResult() const;

    /** The endings of the scratch files' names, for a sweep of what a dead process left. */
    static const char* const decodedScratchEnding;
    static const char* const stretchedScratchEnding;

    /** What the trim keeps before the first sound, in seconds, and how long the fade at a cut is. */
    static constexpr double trimPreRollSeconds = 0.005;
    static constexpr double cutFadeSeconds = 0.005;

private:
    Status stretch();
    Status chooseCrossfadeCurve();
    Status keepCrossfadeBelowFullScale();
    Status measureLevel();
    Status readShaped (juce::int64 position, juce::AudioBuffer<float>& block, int numFrames);
    Status readSource (juce::int64 position, juce::AudioBuffer<float>& block, int numFrames);
    static Status scratchFailure (const juce::Result& result);
    bool isStopRequested() const { return stopCheck != nullptr && stopCheck(); }

    const LoopShaping shaping;
    const double sampleRate;
    const int numChannels;
    const juce::int64 numPhraseFrames;
    const juce::int64 numFramesToDecode;
    const double quantisationStep;
    const juce::int64 maxOutputFrames;
    std::function<bool()> stopCheck;

    ScratchAudioFile decoded;
    std::unique_ptr<ScratchAudioFile> stretched;
    const juce::File stretchedFile;
    ScratchAudioFile* source = nullptr;

    float trimThreshold = 0.0f;
    juce::int64 firstSound = -1, lastSound = -1;

    // The phrase as the length stage leaves it: frames [sourceStart, sourceEnd) of the source, then
    // silence up to lengthBeforeSeam frames.
    juce::int64 sourceStart = 0, sourceEnd = 0, lengthBeforeSeam = 0;
    juce::int64 crossfadeFrames = 0, fadeFrames = 0, cutFadeFrames = 0;
    juce::int64 outputLength = 0, outputPosition = 0;
    double gain = 1.0;

    // How alike the two ends of a crossfade are, from 0 (unrelated) to 1 (the same): it decides the curves.
    double crossfadeCorrelation = 0.0;

    LoopShapingResult result;

    // With a loudness target: the loudness of the output, known from the measurement, and the meter of its
    // true peak where it can lie.
    double loudnessReached = 0.0;
    std::unique_ptr<TruePeakMeter> outputTruePeak;

    // How far below the highest true peak of the shaped audio a block's may lie and still be measured
    // again in the output: many times what the rounding to floats can move a reading.
    static constexpr double outputPeakMargin = 1.0e-3;

    juce::AudioBuffer<float> tail;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopShaper)
};
