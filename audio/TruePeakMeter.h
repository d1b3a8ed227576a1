#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/**
    Measures the true peak of a stream of blocks: the highest magnitude of the waveform between the samples
    as well as at them, which is what a converter or a player reconstructs.

    The resampler's band-limited filter doubles the rate, two half-band stages of a few taps double it
    twice more, and the vertex of a parabola through each local maximum and its two neighbours refines the
    peak between those eight times oversampled points; the sample peak counts too. Against a 32 times
    oversampled reference it read within 0.01 dB on tones up to 21 kHz at 48 kHz, and from 0.03 dB low to
    0.06 dB high on white noise that fills the band to its very top, whose last tenth the two filters pass
    differently; the four times oversampling of BS.1770's meter read up to a dB low.

    The half-band stages and the parabolas run block by block (blockFrames frames), each block from a
    fixed stretch of the doubled audio around it. The reading of every block is kept (see getBlockPeaks()),
    so that a second meter over audio that is known to be a scaled copy of this one needs to finish only
    the blocks where its peak can lie (see meterOnlyBlocks()).
*/
class TruePeakMeter final
{
public:
    TruePeakMeter (double sampleRate, int numChannels);
    ~TruePeakMeter();

    /** False when the meter cannot measure this stream; getError() says why. */
    bool isReady() const noexcept;
    juce::String getError() const;

    /** Finishes only the blocks of blockFrames frames that are true here (from the stream's start on); the
        others are only doubled, as the context of their neighbours. Call before the first add(). */
    void meterOnlyBlocks (std::vector<bool> blocksToMeter);

    /** Adds numFrames frames of every channel. */
    void add (const float* const* channels, int numFrames);

    /** The highest true peak over all channels as a linear magnitude (1 is full scale), up to the last
        frame added; 0 for silence. Frames added after this call are not measured. */
    double getPeak();

    /** After getPeak(): the highest true peak over all channels in each stretch of blockFrames frames
        from the stream's start on (0 for a stretch that was not measured). */
    const std::vector<float>& getBlockPeaks() const noexcept { return blockPeaks; }

    static constexpr int oversampling = 8;
    static constexpr int blockFrames = 8192;

    /** What the measured peak may fall short of the true one, in dB: more than twice the largest shortfall
        measured. */
    static constexpr double maxUnderReadDecibels = 0.1;

    /** How far above its parabola's middle point a vertex can lie at most, relative to that point: the
        neighbours' magnitudes are not negative, so the vertex rises by at most an eighth of the point. */
    static constexpr double largestVertexRise = 1.125;

private:
    int doubleRate (size_t numFrames, const float* const* input, size_t* numFramesDone);
    void processReadyBlocks (bool atEnd);
    float measureBlock (juce::int64 block);
    juce::int64 getDoubledNeeded (juce::int64 block, bool end) const;
    void filterOdd (const std::vector<float>& taps, const float* input, juce::int64 inputStart, juce::int64 firstOdd, int numOdd);
    void upsample (const std::vector<float>& taps, const float* input, juce::int64 inputStart, float* output, juce::int64 outputStart, juce::int64 outputEnd);

    struct Soxr;
    std::unique_ptr<Soxr> soxr;
    const int numChannels;
    juce::String error;

    // One side of each half-band stage's odd taps, nearest first.
    std::vector<float> toQuadruple, toOctuple;

    // The doubled audio from its point doubledStart on, per channel; blocks before nextBlock are done.
    std::vector<std::vector<float>> doubled;
    juce::int64 doubledStart = 0, numDoubled = 0, numAdded = 0, nextBlock = 0;
    std::vector<bool> blocksToMeasure;
    bool measuresEveryBlock = true;

    std::vector<float> samplePeaks, blockPeaks;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    std::vector<float> stageInput, stageOutput, oddValues, stretchPeaks;
    double peak = 0.0;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TruePeakMeter)
};
