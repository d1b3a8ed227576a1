#include "TimeStretcher.h"

#include <SoundTouch.h>
#include <cmath>
#include <vector>

struct TimeStretcher::State
{
    soundtouch::SoundTouch stretcher;
    int numChannels = 0;
    int maxBlockSize = 0;
    std::vector<float> interleavedInput;
    std::vector<float> interleavedOutput;
    juce::AudioBuffer<float> output;
    juce::String error;

    /** Moves what the stretcher has ready into the output from numHeld on. */
    int collect (int numHeld)
    {
        for (;;)
        {
            const auto numReady = (int) stretcher.numSamples();

            if (numReady <= 0)
                return numHeld;

            interleavedOutput.resize ((size_t) numReady * (size_t) numChannels);
            const auto numReceived = (int) stretcher.receiveSamples (interleavedOutput.data(), (unsigned int) numReady);

            if (output.getNumSamples() < numHeld + numReceived)
                output.setSize (numChannels, numHeld + numReceived, true, false, true);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                auto* destination = output.getWritePointer (channel, numHeld);

                for (int i = 0; i < numReceived; ++i)
                    destination[i] = interleavedOutput[(size_t) (i * numChannels + channel)];
            }

            numHeld += numReceived;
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

    if (numChannels < 1 || numChannels > SOUNDTOUCH_MAX_CHANNELS || maxBlockSize < 1 || ! (sampleRate >= 1.0)
        || ! (timeRatio > 0.0 && std::isfinite (timeRatio)))
    {
        state->error = "Cannot stretch " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz by " + juce::String (timeRatio);
        return;
    }

    // Tempo only: the pitch and the rate stay as they are, so no resampler runs, only the time-domain
    // stretch. SoundTouch would lengthen its sequences to 90 ms for a slower tempo, which keeps a low tone
    // a little cleaner but moves an onset up to a sequence early (100 ms at 2.5 times as long); 40 ms
    // sequences with a 15 ms seek, its own choice for a faster tempo, keep the beats of a loop within
    // about 40 ms of where the ratio puts them and a tone's spurs below -45 dB. The full seek, not the
    // quick one, finds the best splice.
    auto& stretcher = state->stretcher;
    stretcher.setSampleRate ((unsigned int) std::lround (sampleRate));
    stretcher.setChannels ((unsigned int) numChannels);
    stretcher.setTempo (1.0 / timeRatio);
    stretcher.setSetting (SETTING_SEQUENCE_MS, 40);
    stretcher.setSetting (SETTING_SEEKWINDOW_MS, 15);
    stretcher.setSetting (SETTING_USE_QUICKSEEK, 0);

    state->interleavedInput.resize ((size_t) maxBlockSize * (size_t) numChannels);
    state->output.setSize (numChannels, maxBlockSize * 2);
}

TimeStretcher::~TimeStretcher() = default;

bool TimeStretcher::isReady() const noexcept
{
    return state->error.isEmpty();
}

juce::String TimeStretcher::getError() const
{
    return state->error;
}

int TimeStretcher::process (const float* const* input, int numFrames, bool isLast)
{
    jassert (isReady() && numFrames <= state->maxBlockSize);
    const auto numChannels = state->numChannels;
    auto& interleaved = state->interleavedInput;

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numFrames; ++i)
            interleaved[(size_t) (i * numChannels + channel)] = input[channel][i];

    state->stretcher.putSamples (interleaved.data(), (unsigned int) numFrames);

    // The stretcher holds the end of its window until it is flushed, which pads with silence and stops at
    // the input's length times the ratio.
    if (isLast)
        state->stretcher.flush();

    return state->collect (0);
}

const juce::AudioBuffer<float>& TimeStretcher::getOutput() const noexcept
{
    return state->output;
}
