/*
 * Turns a decoded phrase into a loop. Frames go into a scratch file while the first and last
 * sounds are noted; finishDecoding() then settles the source range, the length, the crossfade
 * curve and the gain in that order, as each rests on the ones before. The measuring passes and
 * readOutput() share readShaped(), so what is measured is what is written, apart from the gain,
 * which readOutput() alone applies. Positions handed to readShaped() and readSource() count from
 * the start of the shaped phrase, not of the scratch file. Failures travel up as a Status.
 */
#include "LoopShaper.h"

#include "TimeStretcher.h"
#include "TruePeakMeter.h"

#include <cmath>
#include <limits>

namespace
{
using Problem = LoopShaper::Problem;
using Status = LoopShaper::Status;

// Also the size of tail, so readShaped() must not be asked for more frames than this at a time
// while it mixes the crossfade.
constexpr int blockSize = 2048;

Status failure (Problem problem, const juce::String& reason)
{
    return { problem, reason };
}

Status stoppedStatus()
{
    return failure (Problem::stopped, "The shaping was stopped");
}

// Rounds to the nearest frame: 10 ms at 44100 Hz give 441. Zero or less gives 0, which the rest of
// the code reads as "not asked for".
juce::int64 millisecondsToFrames (double milliseconds, double sampleRate)
{
    return milliseconds > 0.0 ? (juce::int64) std::llround (milliseconds * 0.001 * sampleRate) : 0;
}

// Amplitude, not power, hence the 20: -20 dB gives 0.1.
double decibelsToGain (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

juce::String formatDecibels (double decibels)
{
    return juce::String (decibels, 1);
}

// Takes its values as parameters because the constructor calls it from its initialiser list. For 4
// bars of 4 beats at 120 beats per minute and 44100 Hz, with a crossfade of 10 ms, it gives 352800
// + 441 = 353241 frames, or the whole phrase if that is shorter.
juce::int64 findFramesToDecode (const LoopShaping& shaping, double sampleRate, juce::int64 numPhraseFrames)
{
    if (! shaping.length || shaping.length->stretch || shaping.trimBelowDecibels)
        return numPhraseFrames;

    // A length that cannot be written is refused once the decoding ends, as it is without a cut.
    const auto frames = LoopShaper::getFramesOfLength (*shaping.length, sampleRate);

    // Written as a negated range so that a NaN lands here too, and checked before the cast below,
    // which is undefined for a double outside the integer's range.
    if (! (frames >= 1.0 && frames < (double) std::numeric_limits<int>::max()))
        return numPhraseFrames;

    return juce::jmin (numPhraseFrames, (juce::int64) frames + millisecondsToFrames (shaping.crossfadeMilliseconds, sampleRate));
}
} // namespace

// Appended to the whole file name, extension included: "loop.wav" gives "loop.wav.shaping" beside
// it.
const char* const LoopShaper::decodedScratchEnding = ".shaping";
const char* const LoopShaper::stretchedScratchEnding = ".stretched";

//==============================================================================
Status LoopShaper::check (const LoopShaping& shaping)
{
    if (shaping.trimBelowDecibels && ! std::isfinite (*shaping.trimBelowDecibels))
        return failure (Problem::unsupported, "The trim needs a level in dBFS");

    if (const auto& length = shaping.length)
    {
        // The comparisons are negated as a whole so that NaN, which compares false with
        // everything, is refused along with 0 and negative values.
        if (! (length->bars > 0.0 && std::isfinite (length->bars)) || ! (length->beatsPerMinute > 0.0 && std::isfinite (length->beatsPerMinute))
            || length->beatsPerBar < 1)
            return failure (Problem::unsupported, "A length in bars needs a number of bars, a tempo and beats per bar above 0");

        if (length->stretch && ! TimeStretcher::isAvailable())
            return failure (Problem::unsupported, "This build cannot stretch the tempo: it was made without Rubber Band");
    }

    if (! std::isfinite (shaping.crossfadeMilliseconds) || ! std::isfinite (shaping.fadeMilliseconds)
        || shaping.crossfadeMilliseconds < 0.0 || shaping.fadeMilliseconds < 0.0)
        return failure (Problem::unsupported, "A crossfade or fade needs a length in milliseconds of 0 or more");

    if (shaping.crossfadeMilliseconds > 0.0 && shaping.fadeMilliseconds > 0.0)
        return failure (Problem::unsupported, "A crossfade and fades are alternatives: ask for one of them");

    if (shaping.loudnessTarget && shaping.normalizePeakDecibels)
        return failure (Problem::unsupported, "A loudness target and peak normalising are alternatives: ask for one of them");

    if (shaping.loudnessTarget)
    {
        if (! LoudnessMeter::isAvailable())
            return failure (Problem::unsupported, "This build cannot measure loudness: it was made without libebur128");

        if (! std::isfinite (*shaping.loudnessTarget) || ! std::isfinite (shaping.truePeakLimitDecibels))
            return failure (Problem::unsupported, "A loudness target needs a level in LUFS and a true-peak limit in dBTP");
    }

    if (shaping.normalizePeakDecibels && ! std::isfinite (*shaping.normalizePeakDecibels))
        return failure (Problem::unsupported, "Peak normalising needs a level in dBFS");

    return {};
}

// Static, so it can be asked before any shaper exists; stretch() asks it again with the trimmed
// phrase, whose ratio may differ. An empty phrase passes here, as there is nothing to divide by,
// and stretch() refuses it on its own.
Status LoopShaper::checkStretchRatio (const LoopShaping& shaping, double sampleRate, juce::int64 numInputFrames)
{
    if (! shaping.length || ! shaping.length->stretch || numInputFrames <= 0)
        return {};

    // The crossfade is part of the target because the stretch has to produce those frames too,
    // before the seam takes them away.
    const auto numTargetFrames = getFramesOfLength (*shaping.length, sampleRate) + (double) millisecondsToFrames (shaping.crossfadeMilliseconds, sampleRate);
    const auto ratio = numTargetFrames / (double) numInputFrames;

    // The range is symmetrical, from 1/64 to 64. Ten seconds squeezed into 0.1 s give a ratio of
    // 0.01, below 0.0156, and are refused as "100.0 times".
    if (ratio <= maxStretchRatio && ratio >= 1.0 / maxStretchRatio)
        return {};

    const auto seconds = [sampleRate] (double frames)
    {
        // Lengths under a second get three decimals, as one would show 0.04 s as 0.0 s.
        return juce::String (frames / sampleRate, frames < sampleRate ? 3 : 1) + " s";
    };

    return failure (Problem::stretchOutOfRange,
                    "A stretch from " + seconds ((double) numInputFrames) + " to " + seconds (numTargetFrames) + " changes the length "
                        + juce::String (ratio >= 1.0 ? ratio : 1.0 / ratio, 1) + " times; the time stretcher works soundly up to "
                        + juce::String ((int) maxStretchRatio) + " times longer or shorter");
}

// Rounds once, at the end, so the error stays within half a frame however many bars there are: one
// bar of 4 beats at 130 beats per minute and 44100 Hz is 81415.38 frames and gives 81415. Returns
// a double so that callers can check the range before they cast.
double LoopShaper::getFramesOfLength (const LoopShaping::Length& length, double sampleRate)
{
    return std::round (length.bars * length.beatsPerBar * 60.0 / length.beatsPerMinute * sampleRate);
}

std::optional<juce::int64> LoopShaper::getLengthKnownBeforeDecoding (const LoopShaping& shaping, double sampleRate, juce::int64 unshapedFrames)
{
    // With a length in bars, the length stage gives the crossfade as much more, so that the loop still
    // has its exact length after the crossfade has taken it away.
    if (shaping.length)
    {
        const auto frames = getFramesOfLength (*shaping.length, sampleRate);
        // A length past the int range becomes the largest possible value instead of an undefined
        // cast, so that it exceeds whatever limit a caller compares it with; finishDecoding()
        // refuses such a length as unusable.
        return frames < (double) std::numeric_limits<int>::max() ? (juce::int64) frames : std::numeric_limits<juce::int64>::max();
    }

    if (shaping.trimBelowDecibels)
        return {};

    // Fades and level changes leave the length alone, so only the crossfade counts here.
    return unshapedFrames - millisecondsToFrames (shaping.crossfadeMilliseconds, sampleRate);
}

//==============================================================================
LoopShaper::LoopShaper (const LoopShaping& shapingToUse,
                        double rate,
                        int channels,
                        juce::int64 phraseFrames,
                        double step,
                        const juce::File& scratchBase,
                        juce::int64 maxFrames)
    : shaping (shapingToUse)
    , sampleRate (rate)
    , numChannels (channels)
    , numPhraseFrames (phraseFrames)
    , numFramesToDecode (findFramesToDecode (shapingToUse, rate, phraseFrames))
    , quantisationStep (step)
    , maxOutputFrames (maxFrames)
    , decoded (scratchBase.getSiblingFile (scratchBase.getFileName() + decodedScratchEnding), channels)
    , stretchedFile (scratchBase.getSiblingFile (scratchBase.getFileName() + stretchedScratchEnding))
    , source (&decoded)
{
    // Kept as a float, so that addDecoded() compares samples with it without converting each one.
    if (shaping.trimBelowDecibels)
        trimThreshold = (float) decibelsToGain (*shaping.trimBelowDecibels);

    // Needed from the start, not just at the seam: addDecoded() subtracts it when it works out the
    // least length the output can have.
    crossfadeFrames = millisecondsToFrames (shaping.crossfadeMilliseconds, sampleRate);
    fadeFrames = millisecondsToFrames (shaping.fadeMilliseconds, sampleRate);
}

LoopShaper::~LoopShaper() = default;

Status LoopShaper::scratchFailure (const juce::Result& result)
{
    return failure (Problem::scratchFailed, result.getErrorMessage());
}

Status LoopShaper::startDecoding()
{
    if (const auto created = decoded.create(); created.failed())
        return scratchFailure (created);

    return {};
}

// Stores the block and, for a trim, widens the range from firstSound to lastSound, both counted in
// frames of the whole phrase. Blocks must therefore come in order and without gaps.
Status LoopShaper::addDecoded (const float* const* channels, int numFrames)
{
    // Read before the append, which moves the count on, so that it is the position of this block's
    // first frame.
    const auto blockStart = decoded.getNumFrames();

    if (const auto appended = decoded.append (channels, numFrames); appended.failed())
        return scratchFailure (appended);

    if (! shaping.trimBelowDecibels)
        return {};

    for (int frame = 0; frame < numFrames; ++frame)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            // One channel at or above the threshold is enough for the frame to count as sound; the
            // break skips the other channels, which could not change its position.
            if (std::abs (channels[channel][frame]) >= trimThreshold)
            {
                // Set once and then left alone, with -1 meaning that no sound has been found yet,
                // while lastSound moves on with each later sound.
                if (firstSound < 0)
                    firstSound = blockStart + frame;

                lastSound = blockStart + frame;
                break;
            }
        }
    }

    // Whatever follows, the output holds everything from just before the first sound to the last so far;
    // without a length in bars that alone may be sure not to fit, and the rest need not be decoded.
    if (! shaping.length && firstSound >= 0)
    {
        const auto preRoll = (juce::int64) std::llround (trimPreRollSeconds * sampleRate);
        // A lower bound that can only grow, since firstSound stays put and lastSound only rises.
        // At 48000 Hz the pre-roll is 240 frames, so sound from frame 10000 to 50000 without a
        // crossfade gives 50001 - 9760 = 40241.
        const auto leastLength = lastSound + 1 - juce::jmax ((juce::int64) 0, firstSound - preRoll) - crossfadeFrames;

        if (leastLength > maxOutputFrames)
        {
            // Set even though this fails, so that getOutputLength() can still tell the least
            // length found.
            outputLength = leastLength;
            return failure (Problem::tooLarge, "The trimmed phrase is at least " + juce::String (leastLength) + " frames long, more than " + juce::String (maxOutputFrames));
        }
    }

    return {};
}

// Runs the stages in an order that matters: the trim sets the range that the length stage cuts or
// stretches, the seam needs the final length, and the level is measured on audio with the seam
// already in it. The scratch file has to be finished first, as the stages after the trim read it
// back.
Status LoopShaper::finishDecoding()
{
    if (const auto finished = decoded.finishWriting(); finished.failed())
        return scratchFailure (finished);

    jassert (decoded.getNumFrames() == numFramesToDecode);

    // What the length stage does depends on the whole phrase's length, even where the frames past its cut
    // were never decoded.
    sourceStart = 0;
    sourceEnd = numPhraseFrames;

    if (shaping.trimBelowDecibels)
    {
        if (firstSound < 0)
            return failure (Problem::nothingLeft, "Nothing in the phrase reaches " + formatDecibels (*shaping.trimBelowDecibels) + " dBFS: the trim leaves nothing");

        const auto preRoll = (juce::int64) std::llround (trimPreRollSeconds * sampleRate);
        // The pre-roll keeps the attack that leads up to the threshold. At 48000 Hz a first sound
        // at frame 1000 starts the phrase at 760; one at frame 100 starts it at 0, as there is
        // nothing earlier to keep.
        sourceStart = juce::jmax ((juce::int64) 0, firstSound - preRoll);
        // One past the last sound, because the range is half open.
        sourceEnd = lastSound + 1;
        result.trimmedAtStart = sourceStart;
        result.trimmedAtEnd = numPhraseFrames - sourceEnd;
    }

    lengthBeforeSeam = sourceEnd - sourceStart;

    if (shaping.length)
    {
        const auto frames = getFramesOfLength (*shaping.length, sampleRate);

        if (! (frames >= 1.0 && frames < (double) std::numeric_limits<int>::max()))
            return failure (Problem::lengthUnusable, juce::String (shaping.length->bars) + " bars at " + juce::String (shaping.length->beatsPerMinute) + " beats per minute give no usable length at " + juce::String (sampleRate) + " Hz");

        // Must be set before stretch(), which takes it as its target. A phrase that is shorter
        // than this and not stretched keeps its range, and readSource() fills the rest with
        // silence.
        lengthBeforeSeam = (juce::int64) frames + crossfadeFrames;

        if (shaping.length->stretch)
        {
            if (const auto stretchedOk = stretch(); stretchedOk.failed())
                return stretchedOk;
        }
        else if (sourceEnd - sourceStart > lengthBeforeSeam)
        {
            // Drops what lies past the cut but keeps the crossfade's extra frames, which are mixed
            // into the start.
            sourceEnd = sourceStart + lengthBeforeSeam;

            // A crossfade smooths the cut into the start by itself.
            if (crossfadeFrames == 0)
                cutFadeFrames = juce::jmin (lengthBeforeSeam, (juce::int64) std::llround (cutFadeSeconds * sampleRate));
        }
    }

    // At twice the crossfade's length the mixed start and the frames mixed into it just fail to
    // overlap: 441 crossfade frames need 882, which leaves an output of 441. Anything shorter
    // would mix the phrase's beginning with itself.
    if (crossfadeFrames > 0 && lengthBeforeSeam < 2 * crossfadeFrames)
        return failure (Problem::nothingLeft, "A crossfade of " + juce::String (shaping.crossfadeMilliseconds) + " ms needs a phrase of at least twice as long; it has " + juce::String ((double) lengthBeforeSeam * 1000.0 / sampleRate, 1) + " ms");

    // The frames from here to lengthBeforeSeam are the tail that readShaped() mixes into the
    // start: 176841 frames with a crossfade of 441 give an output of 176400.
    outputLength = lengthBeforeSeam - crossfadeFrames;

    if (outputLength <= 0)
        return failure (Problem::nothingLeft, "Nothing is left of the phrase");

    if (outputLength > maxOutputFrames)
        return failure (Problem::tooLarge, "The shaped phrase has " + juce::String (outputLength) + " frames, more than " + juce::String (maxOutputFrames));

    if (crossfadeFrames > 0)
    {
        // Allocated before the calls below, as both chooseCrossfadeCurve() and readShaped() read
        // into it.
        tail.setSize (numChannels, blockSize);

        // Comes before the level is looked at, because readShaped() shapes its curves by the
        // correlation found here, and a peak or loudness taken with other curves would not be that
        // of the output.
        if (const auto chosen = chooseCrossfadeCurve(); chosen.failed())
            return chosen;
    }

    // A level target works out a gain from the whole output, so the separate check of the
    // crossfade is needed only without one.
    if (shaping.loudnessTarget || shaping.normalizePeakDecibels)
    {
        if (const auto measured = measureLevel(); measured.failed())
            return measured;
    }
    else if (crossfadeFrames > 0)
    {
        if (const auto kept = keepCrossfadeBelowFullScale(); kept.failed())
            return kept;
    }

    outputPosition = 0;
    return {};
}

// Meaningful after finishDecoding(), which is where the cut's fade, the gain and the stretch are
// decided. Trimming, cutting and padding with silence do not count, since the samples that remain
// keep their values.
bool LoopShaper::altersSamples() const noexcept
{
    return crossfadeFrames > 0 || fadeFrames > 0 || cutFadeFrames > 0 || gain != 1.0 || stretched != nullptr;
}

//==============================================================================
Status LoopShaper::stretch()
{
    const auto numInput = sourceEnd - sourceStart;

    if (numInput <= 0)
        return failure (Problem::nothingLeft, "Nothing is left of the phrase to stretch");

    if (const auto checked = checkStretchRatio (shaping, sampleRate, numInput); checked.failed())
        return checked;

    // Output over input, so above 1 means longer: 96000 frames to be made from 48000 give 2.0.
    const auto timeRatio = (double) lengthBeforeSeam / (double) numInput;
    TimeStretcher stretcher (sampleRate, numChannels, timeRatio, blockSize);

    if (! stretcher.isReady())
        return failure (Problem::unsupported, stretcher.getError());

    // A member rather than a local because readSource() reads from it until the output is done;
    // altersSamples() also takes its presence as the sign of a stretch.
    stretched = std::make_unique<ScratchAudioFile> (stretchedFile, numChannels);

    if (const auto created = stretched->create(); created.failed())
        return scratchFailure (created);

    juce::AudioBuffer<float> block (numChannels, blockSize);

    for (juce::int64 position = sourceStart; position < sourceEnd;)
    {
        if (isStopRequested())
            return stoppedStatus();

        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, sourceEnd - position);

        if (const auto read = decoded.read (position, numThisTime, block, 0); read.failed())
            return scratchFailure (read);

        position += numThisTime;
        // The position has already moved past this block, so the last argument is true for the
        // final block only, which tells the stretcher that no more input follows.
        const auto numOut = stretcher.process (block.getArrayOfReadPointers(), numThisTime, position >= sourceEnd);
        // Drops whatever comes out beyond the target. Once the file is full this is 0, yet the
        // loop still feeds the remaining input.
        const auto numToKeep = (int) juce::jmin ((juce::int64) numOut, lengthBeforeSeam - stretched->getNumFrames());

        if (numToKeep > 0)
            if (const auto appended = stretched->append (stretcher.getOutput().getArrayOfReadPointers(), numToKeep); appended.failed())
                return scratchFailure (appended);
    }

    // The stretcher comes out within a few frames of the exact length; silence makes up what it left short.
    block.clear();

    while (stretched->getNumFrames() < lengthBeforeSeam)
    {
        if (isStopRequested())
            return stoppedStatus();

        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, lengthBeforeSeam - stretched->getNumFrames());

        if (const auto appended = stretched->append (block.getArrayOfReadPointers(), numThisTime); appended.failed())
            return scratchFailure (appended);
    }

    // Has to come before the switch below, as the file is only read from then on.
    if (const auto finished = stretched->finishWriting(); finished.failed())
        return scratchFailure (finished);

    // The range is switched together with the source: the trim's offsets belong to the decoded
    // file, and the stretched one starts at its own frame 0.
    source = stretched.get();
    sourceStart = 0;
    sourceEnd = lengthBeforeSeam;
    return {};
}

// Measures how alike the two ends are as the sum of their products over the root of their
// energies, taken over all channels together. Equal ends give 1 and unrelated ones about 0. If
// either end is silent the quotient would divide by zero, so 1 is used, which gives curves that
// add up to one.
Status LoopShaper::chooseCrossfadeCurve()
{
    // The ends as the crossfade meets them: the phrase's first frames, and the frames past its end.
    juce::AudioBuffer<float> start (numChannels, blockSize);
    double product = 0.0, startEnergy = 0.0, endEnergy = 0.0;

    for (juce::int64 position = 0; position < crossfadeFrames;)
    {
        if (isStopRequested())
            return stoppedStatus();

        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, crossfadeFrames - position);

        if (const auto read = readSource (position, start, numThisTime); read.failed())
            return read;

        // Starts at outputLength, the first frame past the output, the same place from which
        // readShaped() takes the frames it mixes in.
        if (const auto read = readSource (outputLength + position, tail, numThisTime); read.failed())
            return read;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            for (int frame = 0; frame < numThisTime; ++frame)
            {
                const auto fromStart = (double) start.getSample (channel, frame);
                const auto fromEnd = (double) tail.getSample (channel, frame);
                product += fromStart * fromEnd;
                startEnergy += fromStart * fromStart;
                endEnergy += fromEnd * fromEnd;
            }
        }

        position += numThisTime;
    }

    // Opposed ends take the equal-power curves too: the power they keep cannot be made up without a gain
    // that would clip.
    crossfadeCorrelation = startEnergy > 0.0 && endEnergy > 0.0 ? juce::jlimit (0.0, 1.0, product / std::sqrt (startEnergy * endEnergy)) : 1.0;
    return {};
}

// Reads just the crossfaded start, with the curves already chosen, and lowers the gain if its peak
// is too high. It never raises the gain.
Status LoopShaper::keepCrossfadeBelowFullScale()
{
    // Only the mixed frames can reach beyond what the phrase held; ends that are neither alike nor
    // unrelated may still add up past full scale, and then the whole phrase is brought down as far.
    juce::AudioBuffer<float> block (numChannels, blockSize);
    float peak = 0.0f;

    for (juce::int64 position = 0; position < crossfadeFrames;)
    {
        if (isStopRequested())
            return stoppedStatus();

        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, crossfadeFrames - position);

        if (const auto read = readShaped (position, block, numThisTime); read.failed())
            return read;

        for (int channel = 0; channel < numChannels; ++channel)
            peak = juce::jmax (peak, block.getMagnitude (channel, 0, numThisTime));

        position += numThisTime;
    }

    // Leaves two steps of the output's word length below full scale: a step of 1/32768 allows a
    // peak of about 0.99994, and a step of 0 allows 1.0.
    const auto allowedPeak = 1.0 - 2.0 * quantisationStep;

    if (peak > allowedPeak)
    {
        // Brings the peak exactly to what is allowed: with a step of 0, a peak of 1.25 gives a
        // gain of 0.8, about -1.9 dB. It applies to the whole output, since lowering only the seam
        // would be heard as a dip.
        gain = allowedPeak / peak;
        result.gainDecibels = 20.0 * std::log10 (gain);
    }

    return {};
}

// Reads the whole output once, before any gain, and derives the gain from its loudness or its
// sample peak. For loudness it also prepares the meter that readOutput() feeds, so that the true
// peak reported is that of the audio actually given out.
Status LoopShaper::measureLevel()
{
    // Checked before the pass, which would otherwise read the phrase for nothing. At 48000 Hz the
    // least is 19200 frames.
    if (shaping.loudnessTarget && (double) outputLength < shortestMeasurableSeconds * sampleRate)
        return failure (Problem::tooShortToMeasure,
                        "The phrase is " + juce::String ((double) outputLength * 1000.0 / sampleRate, 0) + " ms long, too short for a loudness measurement, which needs at least "
                            + juce::String ((int) (shortestMeasurableSeconds * 1000.0)) + " ms");

    juce::AudioBuffer<float> block (numChannels, blockSize);
    LoudnessMeter meter (sampleRate, numChannels);
    float peak = 0.0f;

    // Only a loudness target depends on the meter; peak normalising works without it.
    if (shaping.loudnessTarget && ! meter.isReady())
        return failure (Problem::unsupported, meter.getError());

    for (juce::int64 position = 0; position < outputLength;)
    {
        if (isStopRequested())
            return stoppedStatus();

        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, outputLength - position);

        if (const auto read = readShaped (position, block, numThisTime); read.failed())
            return read;

        if (shaping.loudnessTarget)
            meter.add (block.getArrayOfReadPointers(), numThisTime);
        else
            for (int channel = 0; channel < numChannels; ++channel)
                peak = juce::jmax (peak, block.getMagnitude (channel, 0, numThisTime));

        position += numThisTime;
    }

    double gainDecibels = 0.0;

    if (shaping.loudnessTarget)
    {
        const auto loudness = meter.getIntegratedLoudness();
        const auto truePeak = meter.getTruePeakDecibels();

        // Without this, a reading of minus infinity would turn into an infinite gain.
        if (! std::isfinite (loudness) || ! std::isfinite (truePeak))
            return failure (Problem::tooQuiet, "The phrase is too quiet to measure its loudness");

        gainDecibels = *shaping.loudnessTarget - loudness;

        // The limit is kept with a margin of two steps of the output's word length, which its rounding
        // and dither may add to any sample, and of what the meter may read low.
        const auto allowedPeak = decibelsToGain (shaping.truePeakLimitDecibels - TruePeakMeter::maxUnderReadDecibels) - 2.0 * quantisationStep;
        // The logarithm needs a value above 0; with a very low limit the two steps can use up all
        // of it, and then the plain limit is taken.
        const auto allowedPeakDecibels = allowedPeak > 0.0 ? 20.0 * std::log10 (allowedPeak) : shaping.truePeakLimitDecibels;

        // The peak limit wins over the loudness target. With a target of -14, a measured -20 and a
        // true peak of -3, the gain wanted is +6 dB; a limit of -1 allows only about +2 dB, less
        // the margins, and the loop ends up quieter than asked.
        if (truePeak + gainDecibels > allowedPeakDecibels)
            gainDecibels = allowedPeakDecibels - truePeak;

        // The output is this very audio times the gain, rounded to floats: its loudness follows from the
        // energies measured here, and its true peak can only lie where this audio's came within a hair
        // of its highest, far more than the rounding moves any reading. Only there is it measured again.
        const auto appliedGain = (double) (float) decibelsToGain (gainDecibels);
        // Uses the gain as rounded to float, which is how readOutput() applies it, so that the
        // loudness reported belongs to the real output.
        loudnessReached = meter.getIntegratedLoudnessScaledBy (appliedGain);

        const auto blockPeaks = meter.getTruePeakOfBlocks();
        const auto highest = decibelsToGain (truePeak);
        std::vector<bool> blocksToMeter (blockPeaks.size());

        // A block counts if it comes within a thousandth of the highest peak: with a highest of
        // 0.8, those from 0.7992 up. The block numbers carry over because readOutput() gives the
        // same frames from the same start.
        for (size_t block = 0; block < blockPeaks.size(); ++block)
            blocksToMeter[block] = blockPeaks[block] >= highest * (1.0 - outputPeakMargin);

        outputTruePeak = std::make_unique<TruePeakMeter> (sampleRate, numChannels);
        outputTruePeak->meterOnlyBlocks (std::move (blocksToMeter));
    }
    else
    {
        // The logarithm of a zero peak is minus infinity, which no finite gain could make up for.
        if (peak <= 0.0f)
            return failure (Problem::tooQuiet, "The phrase is silent: there is no peak to normalise");

        // A target of -1 dBFS and a peak of 0.5, about -6.02 dBFS, give a gain of +5.02 dB.
        gainDecibels = *shaping.normalizePeakDecibels - 20.0 * std::log10 ((double) peak);
    }

    gain = decibelsToGain (gainDecibels);
    result.gainDecibels = gainDecibels;
    return {};
}

//==============================================================================
Status LoopShaper::readSource (juce::int64 position, juce::AudioBuffer<float>& block, int numFrames)
{
    // Beyond the source's end, up to the length asked for, lies the padding's silence.
    const auto numFromSource = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFrames, sourceEnd - sourceStart - position);

    if (numFromSource > 0)
        if (const auto read = source->read (sourceStart + position, numFromSource, block, 0); read.failed())
            return scratchFailure (read);

    // Needed because callers reuse their blocks, so old samples would otherwise sound in the
    // padding.
    for (int channel = 0; channel < numChannels; ++channel)
        block.clear (channel, numFromSource, numFrames - numFromSource);

    return {};
}

// Gives the frames from any position with the seam and fades applied but without the gain. It
// depends on the position alone and not on earlier calls, so it can be run once to measure and
// again to write. The crossfade comes first, so that a fade would act on the mixed signal.
Status LoopShaper::readShaped (juce::int64 position, juce::AudioBuffer<float>& block, int numFrames)
{
    if (const auto read = readSource (position, block, numFrames); read.failed())
        return read;

    // The crossfade: the frames that follow the output's end are mixed into its start. Linear curves are
    // scaled so that the mix keeps the power of its parts for their correlation: ends that are alike add up
    // in amplitude (the curves then add up to one, as equal-gain curves do, and a loud tone cannot clip),
    // unrelated ends add up in power (the curves' squares add up to one, as equal-power curves do).
    if (position < crossfadeFrames)
    {
        // The block may reach past the crossfade's end; the frames after it stay as they were
        // read.
        const auto numMixed = (int) juce::jmin ((juce::int64) numFrames, crossfadeFrames - position);

        if (const auto read = readSource (outputLength + position, tail, numMixed); read.failed())
            return read;

        for (int frame = 0; frame < numMixed; ++frame)
        {
            // Half a frame is added so that the curve is symmetrical and never reaches 0 or 1: a
            // crossfade of 4 frames runs through 0.125, 0.375, 0.625 and 0.875.
            const auto along = ((double) (position + frame) + 0.5) / (double) crossfadeFrames;
            // Halfway, with both parts at 0.5, a correlation of 1 gives a scale of 1 and two gains
            // of 0.5; a correlation of 0 gives 1.414 and two gains of 0.707. The root cannot be 0,
            // as the two parts add up to 1 and the correlation is not negative.
            const auto scale = 1.0 / std::sqrt (along * along + (1.0 - along) * (1.0 - along) + 2.0 * crossfadeCorrelation * along * (1.0 - along));
            const auto rising = (float) (along * scale);
            const auto falling = (float) ((1.0 - along) * scale);

            for (int channel = 0; channel < numChannels; ++channel)
                block.setSample (channel, frame, block.getSample (channel, frame) * rising + tail.getSample (channel, frame) * falling);
        }
    }

    // Fades and the fade at a cut are linear in amplitude: they lead to or from silence, not into another
    // signal whose power would have to be made up for.
    const auto applyRamp = [&] (juce::int64 rampStart, juce::int64 rampLength, bool rising)
    {
        // The ramp is given in output frames and clipped to this block, so one that spans several
        // blocks carries on smoothly and one that lies elsewhere does nothing.
        const auto first = juce::jmax (rampStart, position);
        const auto end = juce::jmin (rampStart + rampLength, position + numFrames);

        for (auto frame = first; frame < end; ++frame)
        {
            const auto along = ((double) (frame - rampStart) + 0.5) / (double) rampLength;
            const auto rampGain = (float) (rising ? along : 1.0 - along);

            for (int channel = 0; channel < numChannels; ++channel)
                block.setSample (channel, (int) (frame - position), block.getSample (channel, (int) (frame - position)) * rampGain);
        }
    };

    if (fadeFrames > 0)
    {
        // A fade longer than the output is shortened to it; the two ramps may overlap, and their
        // gains then multiply.
        const auto rampLength = juce::jmin (fadeFrames, outputLength);
        applyRamp (0, rampLength, true);
        applyRamp (outputLength - rampLength, rampLength, false);
    }

    if (cutFadeFrames > 0)
        applyRamp (outputLength - cutFadeFrames, cutFadeFrames, false);

    return {};
}

// The only method that moves through the output, so blocks come in order from the first frame, and
// callers must not ask for more than is left.
LoopShaper::Status LoopShaper::readOutput (juce::AudioBuffer<float>& block, int numFrames)
{
    jassert (outputPosition + numFrames <= outputLength);

    if (const auto read = readShaped (outputPosition, block, numFrames); read.failed())
        return read;

    // Moves on only after a successful read.
    outputPosition += numFrames;

    // Applied here and not in readShaped(), because the gain was computed from what that method
    // gives.
    if (gain != 1.0)
        for (int channel = 0; channel < numChannels; ++channel)
            block.applyGain (channel, 0, numFrames, (float) gain);

    // Comes after the gain, so that the meter hears exactly what the caller receives.
    if (outputTruePeak != nullptr)
        outputTruePeak->add (block.getArrayOfReadPointers(), numFrames);

    return {};
}

// Works on a copy, so it can be asked repeatedly. The loudness fields are filled in only with a
// loudness target, and the true peak covers just the frames that readOutput() has given so far.
LoopShapingResult LoopShaper::getResult() const
{
    auto shaped = result;

    if (outputTruePeak != nullptr)
    {
        const auto highest = outputTruePeak->getPeak();
        shaped.loudnessReached = loudnessReached;
        // A peak of 0 has no logarithm and is reported as minus infinity.
        shaped.truePeakReached = highest > 0.0 ? 20.0 * std::log10 (highest) : -std::numeric_limits<double>::infinity();
    }

    return shaped;
}
