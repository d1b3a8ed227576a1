#pragma once

#include <juce_core/juce_core.h>

#include <optional>

//==============================================================================
/**
    How a phrase is shaped into a loop on its way to the pedal's format. Everything is off by default,
    and what is on runs in this order: trim, length, seam (crossfade or fades), level (loudness or peak).
*/
struct LoopShaping
{
    /** Remove leading and trailing audio below this level in dBFS, keeping 5 ms before the first sound. */
    std::optional<double> trimBelowDecibels;

    /** A phrase of an exact number of bars at a tempo. */
    struct Length
    {
        double bars = 0.0;
        double beatsPerMinute = 0.0;
        int beatsPerBar = 4;

        /** Change the tempo without changing the pitch to reach the length, instead of cutting or padding. */
        bool stretch = false;
    };

    std::optional<Length> length;

    /** Mix the last milliseconds into the first with equal-power curves, shortening the phrase by as much.
        With a length in bars, the length stage leaves the phrase that much longer, so that the loop still
        has its exact length. */
    double crossfadeMilliseconds = 0.0;

    /** Fade in and out over this many milliseconds, linearly in amplitude; the alternative to a crossfade. */
    double fadeMilliseconds = 0.0;

    /** Reach this integrated loudness (EBU R128), keeping the true peak at or below truePeakLimitDecibels:
        where the peak would pass the limit, the gain stops short and the loudness reached is lower. */
    std::optional<double> loudnessTarget;
    double truePeakLimitDecibels = -1.0;

    /** Normalise the sample peak to this level in dBFS; the alternative to a loudness target. */
    std::optional<double> normalizePeakDecibels;

    bool isEmpty() const noexcept
    {
        return ! trimBelowDecibels && ! length && crossfadeMilliseconds <= 0.0 && fadeMilliseconds <= 0.0 && ! loudnessTarget
               && ! normalizePeakDecibels;
    }
};

//==============================================================================
/** What the shaping did, for the user to read. */
struct LoopShapingResult
{
    /** The gain applied by the loudness target or the peak normalising, in dB; 0 without either. */
    double gainDecibels = 0.0;

    /** The integrated loudness of the output in LUFS and its true peak in dBTP, when a loudness target was
        given (they are measured on the shaped audio). */
    std::optional<double> loudnessReached;
    std::optional<double> truePeakReached;

    /** Frames removed at the start and at the end by the trim. */
    juce::int64 trimmedAtStart = 0;
    juce::int64 trimmedAtEnd = 0;
};
