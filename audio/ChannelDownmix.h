#pragma once

#include "ChannelLayout.h"

//==============================================================================
/**
    How the channels of an input become the one or two channels a conversion carries to the pedal.

    A mono input feeds every output. A pair is taken as left and right, whatever its file says of it. A
    wider input is mixed into stereo by its speakers, as ITU-R BS.775 mixes 5.1: each left speaker into
    the left output and each right one into the right, the front ones at full level, the centre and the
    surrounds at -3 dB (the centre into both sides), a back centre at -6 dB into both, and the LFE left
    out; a channel of unknown meaning counts as a centre. The gains are then scaled down together until
    the larger output's gains add up to at most 1, so that no mix of full-scale channels can clip.

    A single output is the mono of that stereo mix, the average of its two sides; for a pair, the plain
    average of left and right, as before the downmix existed.
*/
class ChannelDownmix final
{
public:
    /** The mix of inputs with this layout into numOutputs (1 or 2) channels. */
    ChannelDownmix (const ChannelLayout& inputLayout, int numOutputs);

    int getNumInputs() const noexcept { return numInputs; }
    int getNumOutputs() const noexcept { return numOutputs; }

    /** The gain with which the input channel reaches the output channel. */
    float getGain (int output, int input) const noexcept { return gains[(size_t) (output * numInputs + input)]; }

    /** True when the outputs are the input's first channels as they are (a mono input into one or two,
        a pair into two), which JUCE's reader can give directly. */
    bool isDirect() const noexcept { return direct; }

    /** Mixes numSamples samples of the input's channels into the first numSamples of the output's. */
    void apply (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples) const;

private:
    int numInputs = 0, numOutputs = 0;
    bool direct = false;
    std::vector<float> gains;
};
