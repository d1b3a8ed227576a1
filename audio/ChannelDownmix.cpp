/*
 * Turns a channel layout into a table of gains once, in the constructor, and then applies that
 * table to blocks of samples. getStereoGains gives each speaker its share of left and right; the
 * constructor scales the shares and stores them row by row, one row of inputs for each output, and
 * apply reads them back through getGain. Nothing changes after construction, so apply depends on
 * no earlier call.
 */
#include "ChannelDownmix.h"

namespace
{
using Set = juce::AudioChannelSet;

/** -3 dB. */
constexpr double halfPower = 0.70710678118654752;

struct SideGains
{
    double left = 0.0, right = 0.0;
};

SideGains getStereoGains (ChannelLayout::Speaker speaker) noexcept
{
    switch (speaker)
    {
        case Set::left:
        case Set::leftCentre:
        case Set::wideLeft:
            return { 1.0, 0.0 };

        case Set::right:
        case Set::rightCentre:
        case Set::wideRight:
            return { 0.0, 1.0 };

        case Set::leftSurround:
        case Set::leftSurroundSide:
        case Set::leftSurroundRear:
        case Set::topFrontLeft:
        case Set::topRearLeft:
        case Set::topSideLeft:
            return { halfPower, 0.0 };

        case Set::rightSurround:
        case Set::rightSurroundSide:
        case Set::rightSurroundRear:
        case Set::topFrontRight:
        case Set::topRearRight:
        case Set::topSideRight:
            return { 0.0, halfPower };

        case Set::centreSurround:
        case Set::topMiddle:
        case Set::topFrontCentre:
        case Set::topRearCentre:
            return { halfPower * halfPower, halfPower * halfPower };

        case Set::LFE:
        case Set::LFE2:
            return {};

        // Set::centre lands here, and so does ChannelLayout::unknown, so a channel without a
        // meaning is still heard.
        default:
            return { halfPower, halfPower };
    }
}
} // namespace

//==============================================================================
ChannelDownmix::ChannelDownmix (const ChannelLayout& inputLayout, int outputs)
    : numInputs (inputLayout.size())
    , numOutputs (outputs)
    , direct (numInputs == 1 || (numInputs == 2 && numOutputs == 2))
    , gains ((size_t) (numInputs * numOutputs), 0.0f)
{
    std::vector<SideGains> stereo ((size_t) numInputs);

    // One or two channels go by their place, so a pair labelled as two surrounds still keeps both
    // sides at full level.
    if (numInputs == 1)
        stereo[0] = { 1.0, 1.0 };
    else if (numInputs == 2)
        stereo = { { 1.0, 0.0 }, { 0.0, 1.0 } };
    else
        for (int input = 0; input < numInputs; ++input)
            stereo[(size_t) input] = getStereoGains (inputLayout.getSpeaker (input));

    double leftSum = 0.0, rightSum = 0.0;

    for (const auto& side : stereo)
    {
        leftSum += side.left;
        rightSum += side.right;
    }

    // Nothing but LFE channels: rather their mix than silence.
    if (leftSum == 0.0 && rightSum == 0.0)
    {
        // The sums must follow the new gains: three such channels give sums of 3 and gains of 1/3,
        // where the old sums would leave the scale at 1 and let the mix clip.
        std::fill (stereo.begin(), stereo.end(), SideGains { 1.0, 1.0 });
        leftSum = rightSum = numInputs;
    }

    // The floor of 1 keeps quiet mixes from being raised and a zero sum out of the division. For
    // 5.1 each side adds up to 1 + 0.707 + 0.707 = 2.414, so the scale is 0.414: the fronts get
    // 0.414, the centre and surrounds 0.293.
    const auto scale = 1.0 / juce::jmax (1.0, leftSum, rightSum);

    for (int input = 0; input < numInputs; ++input)
    {
        const auto& side = stereo[(size_t) input];

        if (numOutputs == 1)
        {
            gains[(size_t) input] = (float) ((side.left + side.right) * 0.5 * scale);
        }
        else
        {
            gains[(size_t) input] = (float) (side.left * scale);
            gains[(size_t) (numInputs + input)] = (float) (side.right * scale);
        }
    }
}

void ChannelDownmix::apply (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numSamples) const
{
    for (int outputChannel = 0; outputChannel < numOutputs; ++outputChannel)
    {
        auto* mix = output.getWritePointer (outputChannel);
        // The inputs are added onto this, so old samples must go first. Input and output must
        // therefore not share channel memory.
        juce::FloatVectorOperations::clear (mix, numSamples);

        for (int inputChannel = 0; inputChannel < numInputs; ++inputChannel)
            if (const auto gain = getGain (outputChannel, inputChannel); gain != 0.0f)
                juce::FloatVectorOperations::addWithMultiply (mix, input.getReadPointer (inputChannel), gain, numSamples);
    }
}
