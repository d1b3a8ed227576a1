/*
 * Builds summaries of slots: an empty one, a full one from a WAV file in memory, or one from a
 * file's header alone, and turns their length into text. State and size are set first, then rate,
 * length and peaks as far as the WAV can be read, so a phrase that cannot be decoded still counts
 * as a phrase. A sample rate of 0 marks the length as unknown, and the text for a row relies on
 * that.
 */
#include "SlotSummary.h"

#include <juce_audio_formats/juce_audio_formats.h>

SlotSummary SlotSummary::makeEmpty()
{
    SlotSummary summary;
    summary.state = State::empty;
    return summary;
}

SlotSummary SlotSummary::fromPhrase (const void* wavBytes, size_t numBytes)
{
    SlotSummary summary;
    summary.state = State::phrase;
    summary.numBytes = (juce::int64) numBytes;

    juce::WavAudioFormat wavFormat;
    // The stream reads wavBytes in place without a copy, which is enough because the reader is
    // gone before the caller's buffer can be.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wavFormat.createReaderFor (new juce::MemoryInputStream (wavBytes, numBytes, false), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
        return summary;

    summary.sampleRate = reader->sampleRate;
    summary.numFrames = reader->lengthInSamples;

    if (summary.numFrames <= 0)
        return summary;

    // A phrase shorter than maxPeakColumns frames gets one column per frame, so no column is left
    // without a frame.
    const auto numColumns = (int) juce::jmin ((juce::int64) maxPeakColumns, summary.numFrames);
    summary.peaks.assign ((size_t) numColumns, 0);

    constexpr int framesPerRead = 16384;
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, framesPerRead);

    for (juce::int64 start = 0; start < summary.numFrames; start += framesPerRead)
    {
        const auto numToRead = (int) juce::jmin ((juce::int64) framesPerRead, summary.numFrames - start);

        // A failed read keeps the peaks gathered so far; the columns after it stay 0, and
        // numFrames remains what the header said.
        if (! reader->read (&buffer, 0, numToRead, start, true, true))
            break;

        for (int frame = 0; frame < numToRead; ++frame)
        {
            auto loudest = 0.0f;

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                loudest = juce::jmax (loudest, std::abs (buffer.getSample (channel, frame)));

            // Multiplying before dividing spreads the frames evenly: with 1000 frames and 400
            // columns, frame 999 gives 399600 / 1000 = 399, the last column.
            const auto column = (size_t) ((start + frame) * numColumns / summary.numFrames);
            // Rounding up keeps a very quiet sample apart from silence: 0.001 gives 0.255 and so
            // 1, while only 0 gives 0. Samples beyond full scale are held at 255.
            const auto level = (juce::uint8) juce::jlimit (0, 255, (int) std::ceil (loudest * 255.0f));
            summary.peaks[column] = juce::jmax (summary.peaks[column], level);
        }
    }

    return summary;
}

SlotSummary SlotSummary::fromFileHeader (const juce::File& wavFile)
{
    SlotSummary summary;
    summary.state = State::phrase;
    summary.numBytes = wavFile.getSize();

    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatReader> reader (wavFormat.createReaderFor (wavFile.createInputStream().release(), true));

    if (reader != nullptr && reader->sampleRate > 0.0)
    {
        summary.sampleRate = reader->sampleRate;
        summary.numFrames = reader->lengthInSamples;
    }

    return summary;
}

juce::int64 SlotSummary::getLengthMs() const noexcept
{
    if (sampleRate <= 0.0)
        return 0;

    return (juce::int64) std::llround ((double) numFrames * 1000.0 / sampleRate);
}

juce::String SlotSummary::describeState() const
{
    switch (state)
    {
        case State::notRead:
            return "not read";
        case State::empty:
            return "empty";
        case State::phrase:
            break;
    }

    return sampleRate > 0.0 ? formatLength (getLengthMs()) : juce::String ("unknown length");
}

juce::String SlotSummary::formatLength (juce::int64 lengthMs)
{
    // For 61500 ms this gives 1 minute, 61 % 60 = 1 second and 500 milliseconds, so "1:01.500".
    // Minutes are not split into hours.
    const auto minutes = lengthMs / 60000;
    const auto seconds = (lengthMs / 1000) % 60;
    const auto milliseconds = lengthMs % 1000;
    return juce::String (minutes) + ":" + juce::String (seconds).paddedLeft ('0', 2) + "."
           + juce::String (milliseconds).paddedLeft ('0', 3);
}
