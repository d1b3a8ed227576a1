#include "TruePeakMeter.h"

#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>
#include <soxr.h>
#include <utility>

namespace
{
juce::int64 floorHalf (juce::int64 value) noexcept
{
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;

    for (int k = 1; k < 100 && term > 1.0e-17 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }

    return sum;
}

/** The odd taps of one side of a half-band interpolator (gain two) windowed by a Kaiser window: taps at
    half a sample, one and a half, and so on, scaled to pass a constant unchanged. */
std::vector<float> designHalfBand (int numTaps, double beta)
{
    std::vector<double> taps ((size_t) numTaps);
    double sum = 0.0;

    for (int k = 0; k < numTaps; ++k)
    {
        const auto offset = k + 0.5;
        const auto position = offset / numTaps;
        const auto sinc = ((k % 2) == 0 ? 1.0 : -1.0) / (juce::MathConstants<double>::pi * offset);
        taps[(size_t) k] = sinc * besselI0 (beta * std::sqrt (1.0 - position * position)) / besselI0 (beta);
        sum += 2.0 * taps[(size_t) k];
    }

    std::vector<float> scaled;

    for (auto tap : taps)
        scaled.push_back ((float) (tap / sum));

    return scaled;
}

/** The range of input a half-band stage needs for its outputs [outputStart, outputEnd). */
juce::Range<juce::int64> inputOf (const std::vector<float>& taps, juce::int64 outputStart, juce::int64 outputEnd)
{
    const auto numTaps = (juce::int64) taps.size();
    return { floorHalf (outputStart) - numTaps, floorHalf (outputEnd) + numTaps + 1 };
}
} // namespace

struct TruePeakMeter::Soxr
{
    ~Soxr()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }

    soxr_t handle = nullptr;
};

TruePeakMeter::TruePeakMeter (double sampleRate, int channels)
    : soxr (std::make_unique<Soxr>())
    , numChannels (channels)
{
    if (numChannels < 1 || ! (sampleRate >= 1.0 && std::isfinite (sampleRate)))
    {
        error = "Cannot measure the true peak of " + juce::String (numChannels) + " channels at " + juce::String (sampleRate) + " Hz";
        return;
    }

    const auto ioSpec = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto qualitySpec = soxr_quality_spec (SOXR_HQ, 0);
    const auto runtimeSpec = soxr_runtime_spec (1);
    soxr_error_t soxrError = nullptr;

    soxr->handle = soxr_create (sampleRate, sampleRate * 2.0, (unsigned) numChannels, &soxrError, &ioSpec, &qualitySpec, &runtimeSpec);

    if (soxr->handle == nullptr || soxrError != nullptr)
    {
        if (soxr->handle != nullptr)
            soxr_delete (std::exchange (soxr->handle, nullptr));

        error = "The true-peak filter could not be made: " + juce::String (soxrError != nullptr ? soxrError : "unknown error");
        return;
    }

    // The images above twice the rate lie far from the audio, which the resampler keeps below its rate: a
    // few taps remove them by more than 75 dB.
    toQuadruple = designHalfBand (5, 7.4);
    toOctuple = designHalfBand (3, 7.4);
    doubled.resize ((size_t) numChannels);
}

TruePeakMeter::~TruePeakMeter() = default;

bool TruePeakMeter::isReady() const noexcept
{
    return soxr->handle != nullptr;
}

juce::String TruePeakMeter::getError() const
{
    return error;
}

void TruePeakMeter::meterOnlyBlocks (std::vector<bool> blocksToMeter)
{
    jassert (numAdded == 0);
    blocksToMeasure = std::move (blocksToMeter);
    measuresEveryBlock = false;
}

void TruePeakMeter::add (const float* const* channels, int numFrames)
{
    if (! isReady() || finished || numFrames <= 0)
        return;

    // A lone click's band-limited peak lies below its sample; the sample still reaches the converter.
    for (int frame = 0; frame < numFrames;)
    {
        const auto block = (size_t) ((numAdded + frame) / blockFrames);
        const auto numInBlock = (int) juce::jmin ((juce::int64) (numFrames - frame), (juce::int64) (block + 1) * blockFrames - (numAdded + frame));

        if (samplePeaks.size() <= block)
            samplePeaks.resize (block + 1, 0.0f);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax (channels[channel] + frame, numInBlock);
            samplePeaks[block] = juce::jmax (samplePeaks[block], std::abs (range.getStart()), std::abs (range.getEnd()));
        }

        frame += numInBlock;
    }

    numAdded += numFrames;
    inputs.resize ((size_t) numChannels);

    for (int consumed = 0; consumed < numFrames;)
    {
        for (int channel = 0; channel < numChannels; ++channel)
            inputs[(size_t) channel] = channels[channel] + consumed;

        size_t inputDone = 0;
        const auto produced = doubleRate ((size_t) (numFrames - consumed), inputs.data(), &inputDone);

        if (produced < 0)
            return;

        consumed += (int) inputDone;

        if (inputDone == 0 && produced == 0)
            break;
    }

    processReadyBlocks (false);
}

double TruePeakMeter::getPeak()
{
    if (isReady() && ! finished)
    {
        // The filter's delay holds the last few frames back until it is told the input has ended.
        finished = true;

        while (doubleRate (0, nullptr, nullptr) > 0)
        {
        }

        processReadyBlocks (true);
    }

    return peak;
}

int TruePeakMeter::doubleRate (size_t numFrames, const float* const* input, size_t* numFramesDone)
{
    // The resampler writes straight behind what each channel's doubled audio holds.
    const auto room = numFrames * 2 + 4096;
    outputs.resize ((size_t) numChannels);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto& values = doubled[(size_t) channel];
        values.resize ((size_t) (numDoubled - doubledStart) + room);
        outputs[(size_t) channel] = values.data() + (numDoubled - doubledStart);
    }

    size_t outputDone = 0;
    const auto failed = soxr_process (soxr->handle, input, numFrames, numFramesDone, outputs.data(), room, &outputDone) != nullptr;
    numDoubled += failed ? 0 : (juce::int64) outputDone;

    for (auto& values : doubled)
        values.resize ((size_t) (numDoubled - doubledStart));

    return failed ? -1 : (int) outputDone;
}

void TruePeakMeter::filterOdd (const std::vector<float>& taps, const float* input, juce::int64 inputStart, juce::int64 firstOdd, int numOdd)
{
    // Each odd point is the symmetric filter over the input around it, accumulated tap by tap (nearest
    // first) so that the loop over the points vectorises. The points go in tiles that stay in the
    // first-level cache through all the taps.
    constexpr int tileSize = 512;
    const auto* centre = input + (firstOdd - inputStart);
    oddValues.resize ((size_t) juce::jmax (0, numOdd));

    for (int tileStart = 0; tileStart < numOdd; tileStart += tileSize)
    {
        const auto tileLength = juce::jmin (tileSize, numOdd - tileStart);
        auto* odd = oddValues.data() + tileStart;
        const auto* tileCentre = centre + tileStart;

        for (int m = 0; m < tileLength; ++m)
            odd[m] = taps[0] * (tileCentre[m] + tileCentre[m + 1]);

        for (size_t k = 1; k < taps.size(); ++k)
        {
            const auto tap = taps[k];
            const auto* before = tileCentre - (int) k;
            const auto* after = tileCentre + 1 + (int) k;

            for (int m = 0; m < tileLength; ++m)
                odd[m] += tap * (before[m] + after[m]);
        }
    }
}

void TruePeakMeter::upsample (const std::vector<float>& taps, const float* input, juce::int64 inputStart, float* output, juce::int64 outputStart, juce::int64 outputEnd)
{
    // The even points are the input's own values, the odd ones filtered, interleaved; the first may be
    // either.
    const auto firstOdd = floorHalf (outputStart);
    filterOdd (taps, input, inputStart, firstOdd, (int) (floorHalf (outputEnd + 1) - firstOdd));
    auto i = outputStart;

    if ((i & 1) != 0 && i < outputEnd)
        *output++ = oddValues[(size_t) (floorHalf (i++) - firstOdd)];

    const auto* even = input + (floorHalf (i) - inputStart);
    const auto* odd = oddValues.data() + (floorHalf (i) - firstOdd);
    const auto numPairs = (int) juce::jmax ((juce::int64) 0, (outputEnd - i) / 2);

    for (int pair = 0; pair < numPairs; ++pair)
    {
        output[2 * pair] = even[pair];
        output[2 * pair + 1] = odd[pair];
    }

    if (i + 2 * numPairs < outputEnd)
        output[2 * numPairs] = even[numPairs];
}

juce::int64 TruePeakMeter::getDoubledNeeded (juce::int64 block, bool end) const
{
    const auto points = end ? juce::Range<juce::int64> ((block + 1) * blockFrames * oversampling, (block + 1) * blockFrames * oversampling + 1)
                            : juce::Range<juce::int64> (block * blockFrames * oversampling - 1, block * blockFrames * oversampling);
    const auto atQuadruple = inputOf (toOctuple, points.getStart(), points.getEnd());
    const auto atDouble = inputOf (toQuadruple, atQuadruple.getStart(), atQuadruple.getEnd());
    return end ? atDouble.getEnd() : atDouble.getStart();
}

float TruePeakMeter::measureBlock (juce::int64 block)
{
    const auto blockStart = block * blockFrames;
    const auto blockEnd = juce::jmin (blockStart + blockFrames, numAdded);

    // The block's points and one more on each side, for the parabolas at its edges, and what the two
    // half-band stages need of the doubled audio for them.
    const juce::Range<juce::int64> points (blockStart * oversampling - 1, blockEnd * oversampling + 1);
    const auto atQuadruple = inputOf (toOctuple, points.getStart(), points.getEnd());
    const auto atDouble = inputOf (toQuadruple, atQuadruple.getStart(), atQuadruple.getEnd());

    auto blockPeak = samplePeaks[(size_t) block];

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // The doubled audio, with silence outside the stream.
        const auto& values = doubled[(size_t) channel];
        stageInput.assign ((size_t) atDouble.getLength(), 0.0f);

        for (auto i = juce::jmax (atDouble.getStart(), doubledStart); i < juce::jmin (atDouble.getEnd(), numDoubled); ++i)
            stageInput[(size_t) (i - atDouble.getStart())] = values[(size_t) (i - doubledStart)];

        stageOutput.resize ((size_t) atQuadruple.getLength());
        upsample (toQuadruple, stageInput.data(), atDouble.getStart(), stageOutput.data(), atQuadruple.getStart(), atQuadruple.getEnd());

        // The last stage's points: its even point 2p is the quadrupled value p, its odd point 2p + 1 the
        // filtered one. The block's own points have p from 4 blockStart to 4 blockEnd; one more on each
        // side gives the parabolas at the edges their neighbours.
        const auto firstP = blockStart * 4 - 1;
        const auto numP = (int) ((blockEnd - blockStart) * 4 + 2);
        filterOdd (toOctuple, stageOutput.data(), atQuadruple.getStart(), firstP, numP);
        const auto* evenPoints = stageOutput.data() + (firstP - atQuadruple.getStart());
        const auto* oddPoints = oddValues.data();

        // The highest magnitude of each stretch of the block's own points, so that only the stretches that
        // can hold a higher vertex are looked at point by point.
        constexpr int stretch = 32;
        const auto numOwn = numP - 2;
        const auto numStretches = (numOwn + stretch - 1) / stretch;
        stretchPeaks.resize ((size_t) numStretches);
        auto highest = blockPeak;

        const auto magnitudeOf = [] (juce::Range<float> range)
        {
            return juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        };

        for (int index = 0; index < numStretches; ++index)
        {
            const auto first = 1 + index * stretch;
            const auto length = juce::jmin (stretch, numOwn + 1 - first);
            stretchPeaks[(size_t) index] = juce::jmax (magnitudeOf (juce::FloatVectorOperations::findMinAndMax (evenPoints + first, length)),
                                                       magnitudeOf (juce::FloatVectorOperations::findMinAndMax (oddPoints + first, length)));
            highest = juce::jmax (highest, stretchPeaks[(size_t) index]);
        }

        // A vertex rises above its middle point by at most largestVertexRise.
        const auto threshold = (float) (highest / (largestVertexRise + 0.01));
        double refined = highest;
        float magnitudes[2 * stretch + 2];

        for (int index = 0; index < numStretches; ++index)
        {
            if (stretchPeaks[(size_t) index] <= threshold)
                continue;

            // The stretch's points in their order, from the odd point before its first to the even one
            // after its last.
            const auto first = 1 + index * stretch;
            const auto length = juce::jmin (stretch, numOwn + 1 - first);
            magnitudes[0] = std::abs (oddPoints[first - 1]);

            for (int j = 0; j < length; ++j)
            {
                magnitudes[1 + 2 * j] = std::abs (evenPoints[first + j]);
                magnitudes[2 + 2 * j] = std::abs (oddPoints[first + j]);
            }

            magnitudes[1 + 2 * length] = std::abs (evenPoints[first + length]);

            for (int i = 1; i <= 2 * length; ++i)
            {
                const auto middle = magnitudes[i];

                if (middle <= threshold)
                    continue;

                const auto before = magnitudes[i - 1], after = magnitudes[i + 1];
                const auto curvature = (double) before - 2.0 * middle + after;

                // The vertex of the parabola through a maximum and its neighbours: between the oversampled
                // points the waveform is smooth enough for it to be within a hair of the true peak.
                if (middle >= before && middle >= after && curvature < 0.0)
                    refined = juce::jmax (refined, middle - (double) (before - after) * (before - after) / (8.0 * curvature));
            }
        }

        blockPeak = juce::jmax (blockPeak, (float) refined);
        peak = juce::jmax (peak, refined);
    }

    return blockPeak;
}

void TruePeakMeter::processReadyBlocks (bool atEnd)
{
    while (nextBlock * blockFrames < numAdded && (atEnd || getDoubledNeeded (nextBlock, true) <= numDoubled))
    {
        const auto measured = measuresEveryBlock || ((size_t) nextBlock < blocksToMeasure.size() && blocksToMeasure[(size_t) nextBlock]);
        blockPeaks.push_back (measured ? measureBlock (nextBlock) : 0.0f);
        ++nextBlock;

        // What the next block no longer needs goes.
        const auto keepFrom = juce::jlimit (doubledStart, numDoubled, getDoubledNeeded (nextBlock, false));

        if (keepFrom > doubledStart)
        {
            for (auto& values : doubled)
                values.erase (values.begin(), values.begin() + (keepFrom - doubledStart));

            doubledStart = keepFrom;
        }
    }
}
