/*
 * Feeds an interleaved copy of each incoming block to libebur128, cut at every 100 ms, and the
 * channel arrays as they came to a TruePeakMeter. At each 100 ms boundary the energy of that
 * window is stored, so that the loudness at another gain can be worked out later without measuring
 * again. When set-up fails the library's meter is left null: add() then does nothing, and the
 * loudness and peak read as silence.
 */
#include "LoudnessMeter.h"

#include "TruePeakMeter.h"

#include <cmath>
#include <ebur128.h>
#include <limits>
#include <vector>

struct LoudnessMeter::State
{
    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }

    ebur128_state* meter = nullptr;
    std::unique_ptr<TruePeakMeter> truePeak;
    int numChannels = 0;
    std::vector<float> interleaved;
    juce::String error;

    // The K-weighted energy of every stretch of subBlockFrames frames (100 ms), from the start on.
    int subBlockFrames = 0, framesIntoSubBlock = 0;
    // Linear energies rather than LUFS, so that they can be summed and scaled. A last stretch
    // shorter than 100 ms gets no entry.
    std::vector<double> subBlockEnergies;
};

namespace
{
constexpr int subBlockMilliseconds = 100;
constexpr int subBlocksPerGatingBlock = 4;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -10.0;

double energyToLufs (double energy)
{
    return energy > 0.0 ? -0.691 + 10.0 * std::log10 (energy) : -std::numeric_limits<double>::infinity();
}

// The inverse of energyToLufs(): -70 LUFS gives about 1.17e-7, and minus infinity gives 0, so that
// silence adds nothing to a sum.
double lufsToEnergy (double lufs)
{
    return std::isfinite (lufs) ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0;
}
} // namespace

bool LoudnessMeter::isAvailable() noexcept
{
    return true;
}

LoudnessMeter::LoudnessMeter (double sampleRate, int numChannels)
    : state (std::make_unique<State>())
{
    state->numChannels = numChannels;

    // The range is tested in the positive and then negated, so that a NaN rate is refused too.
    if (numChannels < 1 || ! (sampleRate >= 1.0 && sampleRate < 4294967296.0))
    {
        state->error = "Cannot measure the loudness of " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz";
        return;
    }

    // The library's own true peak, four times oversampled, reads up to half a dB low near the top of the band.
    state->meter = ebur128_init ((unsigned) numChannels, (unsigned long) std::lround (sampleRate), EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    state->truePeak = std::make_unique<TruePeakMeter> (sampleRate, numChannels);

    // The library's own measure of its last 100 ms, taken at every 100 ms.
    state->subBlockFrames = juce::jmax (1, (int) ((unsigned long) subBlockMilliseconds * (unsigned long) std::lround (sampleRate) / 1000));

    if (state->meter == nullptr)
        state->error = "The loudness meter could not be made for " + juce::String (sampleRate) + " Hz";
    else if (! state->truePeak->isReady())
        state->error = state->truePeak->getError();

    // ebur128_destroy() sets the pointer to null, which makes isReady() false and keeps ~State()
    // from destroying the meter again.
    if (! state->error.isEmpty() && state->meter != nullptr)
        ebur128_destroy (&state->meter);
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::isReady() const noexcept
{
    return state->meter != nullptr;
}

juce::String LoudnessMeter::getError() const
{
    return state->error;
}

void LoudnessMeter::add (const float* const* channels, int numFrames)
{
    if (state->meter == nullptr || numFrames <= 0)
        return;

    const auto numChannels = state->numChannels;
    state->interleaved.resize ((size_t) (numFrames * numChannels));

    for (int channel = 0; channel < numChannels; ++channel)
        for (int frame = 0; frame < numFrames; ++frame)
            state->interleaved[(size_t) (frame * numChannels + channel)] = channels[channel][frame];

    for (int done = 0; done < numFrames;)
    {
        // Stops at the next 100 ms boundary, wherever the caller's blocks end. With 4410 frames to
        // a stretch and 4000 already in, a block of 1000 is fed as 410 and then 590.
        const auto numThisTime = juce::jmin (numFrames - done, state->subBlockFrames - state->framesIntoSubBlock);
        ebur128_add_frames_float (state->meter, state->interleaved.data() + (size_t) (done * numChannels), (size_t) numThisTime);
        done += numThisTime;
        state->framesIntoSubBlock += numThisTime;

        if (state->framesIntoSubBlock == state->subBlockFrames)
        {
            // The window must be read exactly on the boundary, while the library's last 100 ms are
            // this stretch. Silence is stored as zero energy, not skipped, so that the entries
            // stay 100 ms apart.
            double loudness = -std::numeric_limits<double>::infinity();
            ebur128_loudness_window (state->meter, (unsigned long) subBlockMilliseconds, &loudness);
            state->subBlockEnergies.push_back (lufsToEnergy (loudness));
            state->framesIntoSubBlock = 0;
        }
    }

    state->truePeak->add (channels, numFrames);
}

double LoudnessMeter::getIntegratedLoudnessScaledBy (double gain) const
{
    // BS.1770's gating blocks: 400 ms, every 100 ms, each the mean of four sub-blocks.
    const auto& energies = state->subBlockEnergies;
    // Energy goes with the square of the gain, and the division turns a sum of four into their
    // mean: a gain of 0.5 gives 0.25 / 4 = 0.0625.
    const auto scale = gain * gain / subBlocksPerGatingBlock;
    // The blocks overlap, so 10 sub-blocks make 7 of them. Fewer than 4 sub-blocks give zero or
    // less: the loop below does not run and the result is minus infinity.
    const auto numBlocks = (int) energies.size() - subBlocksPerGatingBlock + 1;
    const auto blockEnergy = [&] (int block)
    {
        double sum = 0.0;

        for (int i = 0; i < subBlocksPerGatingBlock; ++i)
            sum += energies[(size_t) (block + i)];

        return sum * scale;
    };

    // The energies are compared after scaling, since a change of gain can move blocks across the
    // absolute gate; adding the gain in dB to a measured loudness would miss that.
    const auto gatedMean = [&] (double threshold)
    {
        double sum = 0.0;
        int count = 0;

        for (int block = 0; block < numBlocks; ++block)
        {
            if (const auto energy = blockEnergy (block); energy >= threshold)
            {
                sum += energy;
                ++count;
            }
        }

        return count > 0 ? sum / count : 0.0;
    };

    const auto absolutelyGated = gatedMean (lufsToEnergy (absoluteGateLufs));

    if (absolutelyGated <= 0.0)
        return -std::numeric_limits<double>::infinity();

    return energyToLufs (gatedMean (absolutelyGated * std::pow (10.0, relativeGateLu / 10.0)));
}

double LoudnessMeter::getIntegratedLoudness() const
{
    double loudness = -std::numeric_limits<double>::infinity();

    if (state->meter != nullptr && ebur128_loudness_global (state->meter, &loudness) != EBUR128_SUCCESS)
        return -std::numeric_limits<double>::infinity();

    return loudness;
}

double LoudnessMeter::getTruePeakDecibels() const
{
    // The meter is tested first because truePeak is null when the constructor refused its
    // arguments. The peak is linear: 0.5 reads as about -6.02 dBTP.
    const auto highest = state->meter != nullptr ? state->truePeak->getPeak() : 0.0;
    return highest > 0.0 ? 20.0 * std::log10 (highest) : -std::numeric_limits<double>::infinity();
}

std::vector<float> LoudnessMeter::getTruePeakOfBlocks() const
{
    return state->meter != nullptr ? state->truePeak->getBlockPeaks() : std::vector<float>();
}
