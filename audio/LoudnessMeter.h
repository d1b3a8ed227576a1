#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/**
    Measures the integrated loudness (EBU R128, ITU-R BS.1770) and the true peak of a stream of blocks.

    The measurement keeps a histogram of the gating blocks rather than a list of them, which rounds the
    loudness to within 0.05 LU. For getIntegratedLoudnessScaledBy() it keeps the energy of every 100 ms as
    well (8 bytes each, under 300 kB an hour), and the true-peak meter its reading of every block.

    It runs on libebur128 where the build has it (WAVELIFT_WITH_LOUDNESS); elsewhere isAvailable() is
    false and nothing can be measured.
*/
class LoudnessMeter final
{
public:
    /** Whether this build can measure loudness. */
    static bool isAvailable() noexcept;

    /** The first numChannels channels of each block are measured, as left and right when there are two. */
    LoudnessMeter (double sampleRate, int numChannels);
    ~LoudnessMeter();

    /** False when the measurement could not be set up; getError() says why. */
    bool isReady() const noexcept;
    juce::String getError() const;

    /** Adds numFrames frames of every channel. */
    void add (const float* const* channels, int numFrames);

    /** The integrated loudness in LUFS of everything added; minus infinity for silence. */
    double getIntegratedLoudness() const;

    /** The integrated loudness in LUFS that everything added would have with every sample multiplied by
        gain: computed from the K-weighted energy of each 100 ms, scaled, with the absolute and relative
        gates applied afresh and without the histogram's rounding. Minus infinity for silence. */
    double getIntegratedLoudnessScaledBy (double gain) const;

    /** The highest true peak over the channels, in dBTP (see TruePeakMeter); minus infinity for silence.
        Frames added after this call are not measured for it. */
    double getTruePeakDecibels() const;

    /** After getTruePeakDecibels(): the true peak of every TruePeakMeter::blockFrames frames, linear. */
    std::vector<float> getTruePeakOfBlocks() const;

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessMeter)
};
