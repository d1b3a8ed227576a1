#include "TimeStretcher.h"

#include <cmath>
#include <rubberband/RubberBandStretcher.h>
#include <vector>

struct TimeStretcher::State
{
    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int numChannels = 0;
    int maxBlockSize = 0;
    size_t framesToDrop = 0;
    bool started = false;
    juce::AudioBuffer<float> output;
    juce::AudioBuffer<float> discard;
    juce::String error;

    /** Moves what the stretcher has ready into the output from numHeld on, after the start delay. */
    int collect (int numHeld)
    {
        for (;;)
        {
            const auto numReady = stretcher->available();

            if (numReady <= 0)
                return numHeld;

            if (framesToDrop > 0)
            {
                const auto numDropped = juce::jmin ((size_t) numReady, framesToDrop);
                discard.setSize (numChannels, (int) numDropped, false, false, true);
                stretcher->retrieve (discard.getArrayOfWritePointers(), numDropped);
                framesToDrop -= numDropped;
                continue;
            }

            if (output.getNumSamples() < numHeld + numReady)
                output.setSize (numChannels, numHeld + numReady, true, false, true);

            std::vector<float*> destination ((size_t) numChannels);

            for (int channel = 0; channel < numChannels; ++channel)
                destination[(size_t) channel] = output.getWritePointer (channel, numHeld);

            numHeld += (int) stretcher->retrieve (destination.data(), (size_t) numReady);
        }
    }
};

bool TimeStretcher::isAvailable() noexcept
{
    return true;
}

TimeStretcher::TimeStretcher (double sampleRate, int numChannels, double timeRatio, int maxBlockSize)
    : state (std::make_unique<State>())
{
    state->numChannels = numChannels;
    state->maxBlockSize = maxBlockSize;

    if (numChannels < 1 || maxBlockSize < 1 || ! (sampleRate >= 1.0) || ! (timeRatio > 0.0 && std::isfinite (timeRatio)))
    {
        state->error = "Cannot stretch " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz by " + juce::String (timeRatio);
        return;
    }

    // The finer engine sounds best on music; channels together keep a stereo image in place, and one
    // thread keeps a conversion the same from run to run.
    const auto options = RubberBand::RubberBandStretcher::OptionProcessRealTime
                         | RubberBand::RubberBandStretcher::OptionEngineFiner
                         | RubberBand::RubberBandStretcher::OptionThreadingNever
                         | RubberBand::RubberBandStretcher::OptionChannelsTogether;

    state->stretcher = std::make_unique<RubberBand::RubberBandStretcher> ((size_t) std::lround (sampleRate), (size_t) numChannels, options, timeRatio, 1.0);
    state->stretcher->setMaxProcessSize ((size_t) maxBlockSize);
    state->output.setSize (numChannels, maxBlockSize * 2);
}

TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::isReady() const noexcept
{
    return state->stretcher != nullptr;
}

juce::String TimeStretcher::getError() const
{
    return state->error;
}

int TimeStretcher::process (const float* const* input, int numFrames, bool isLast)
{
    jassert (isReady() && numFrames <= state->maxBlockSize);
    auto& stretcher = *state->stretcher;
    int numHeld = 0;

    if (! state->started)
    {
        // Silence before the first frame fills the stretcher's window, and as much output is dropped, so
        // that the first output frame is the first input instant.
        state->started = true;
        state->framesToDrop = stretcher.getStartDelay();
        auto numToPad = (int) stretcher.getPreferredStartPad();
        juce::AudioBuffer<float> silence (state->numChannels, state->maxBlockSize);
        silence.clear();

        while (numToPad > 0)
        {
            const auto numThisTime = juce::jmin (numToPad, state->maxBlockSize);
            stretcher.process (silence.getArrayOfReadPointers(), (size_t) numThisTime, false);
            numHeld = state->collect (numHeld);
            numToPad -= numThisTime;
        }
    }

    stretcher.process (input, (size_t) numFrames, isLast);
    numHeld = state->collect (numHeld);

    // After the last block the stretcher may still hold the end of its window; empty final blocks push
    // it out. The count of rounds only guards against a stretcher that never says it is finished.
    for (int round = 0; isLast && stretcher.available() >= 0 && round < 64; ++round)
    {
        stretcher.process (input, 0, true);
        numHeld = state->collect (numHeld);
    }

    return numHeld;
}

const juce::AudioBuffer<float>& TimeStretcher::getOutput() const noexcept
{
    return state->output;
}
