#pragma once

#include <juce_core/juce_core.h>

#include <vector>

//==============================================================================
/**
    What is known of one slot of the pedal without holding its phrase: whether it has been read, its
    length, its size and a strip of its peaks, a few hundred bytes in all. The pedal tells a slot's
    length only by sending the phrase, so a slot is "not read" until then.
*/
struct SlotSummary
{
    enum class State
    {
        notRead,
        empty,
        phrase
    };

    State state = State::notRead;

    /** The phrase's frames and sample rate as its WAV header says; 0 when it could not be read. */
    juce::int64 numFrames = 0;
    double sampleRate = 0.0;

    /** The size of the phrase's file, header included. */
    juce::int64 numBytes = 0;

    /** The loudest sample of each stretch of the phrase, 0 to 255 for silence to full scale, over all its
        channels; empty when the phrase could not be decoded. */
    std::vector<juce::uint8> peaks;

    static constexpr int maxPeakColumns = 400;

    /** A slot the pedal reported as holding nothing. */
    static SlotSummary makeEmpty();

    /** Sums up a phrase from its bytes, a WAV file as the pedal sends and takes it. */
    static SlotSummary fromPhrase (const void* wavBytes, size_t numBytes);

    /** The length and size of a phrase file from its header alone, without its peaks. */
    static SlotSummary fromFileHeader (const juce::File& wavFile);

    /** The phrase's length in milliseconds, rounded; 0 when not known. */
    juce::int64 getLengthMs() const noexcept;

    /** The state as a row shows it: "not read", "empty", or the length as m:ss.mmm ("0:01.500"). */
    juce::String describeState() const;

    /** A length in milliseconds as m:ss.mmm. */
    static juce::String formatLength (juce::int64 lengthMs);
};
