#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/**
    Measures the true peak of a stream of blocks: the highest magnitude of the waveform between the samples
    as well as at them, which is what a converter or a player reconstructs.

    The blocks are upsampled eight times by the resampler's band-limited filter, and the vertex of a parabola
    through each local maximum and its two neighbours refines the peak between those points; the sample
    peak counts too. Against a 32 times oversampled reference it read at most 0.005 dB low on tones up to
    21 kHz at 48 kHz, and 0.04 dB low on white noise that fills the band to its very top, whose last tenth
    the two filters pass differently; the four times oversampling of BS.1770's meter read up to a dB low.
*/
class TruePeakMeter final
{
public:
    TruePeakMeter (double sampleRate, int numChannels);
    ~TruePeakMeter();

    /** False when the filter could not be made; getError() says why. */
    bool isReady() const noexcept;
    juce::String getError() const;

    /** Adds numFrames frames of every channel. */
    void add (const float* const* channels, int numFrames);

    /** The highest true peak over all channels as a linear magnitude (1 is full scale), including what the
        filter still held after the last block; 0 for silence. */
    double getPeak();

    static constexpr int oversampling = 8;

    /** What the measured peak may fall short of the true one, in dB: more than twice the largest shortfall
        measured. */
    static constexpr double maxUnderReadDecibels = 0.1;

private:
    void scan (int numSamples);

    struct Soxr;
    std::unique_ptr<Soxr> soxr;
    const int numChannels;
    juce::String error;
    std::vector<float> interleaved, upsampled;

    // The last two upsampled values of every channel, so that a maximum at a block's edge is refined too.
    std::vector<float> previous, beforePrevious;
    double peak = 0.0;
    bool drained = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TruePeakMeter)
};
