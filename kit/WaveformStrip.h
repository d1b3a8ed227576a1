#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

//==============================================================================
/**
    A phrase's peak strip, with what its loop shaping did drawn on it: the stretches a trim cut away at
    either end (hatched, beyond the phrase), the crossfade at its start (where its end is mixed in), the
    loop length (a line where the loop wraps) and the play position.

    Colours, looked up on the strip itself: the peaks in textColourId, the marks in markColourId, the
    background in backgroundColourId.
*/
class WaveformStrip final : public juce::Component
{
public:
    WaveformStrip();

    /** The loudest sample of each of numColumns even stretches of the audio, over all its channels,
        from 0 (silence) to 1 (full scale). */
    static std::vector<float> computePeaks (const juce::AudioBuffer<float>& audio, int numColumns);

    /** What the strip shows: the phrase's peaks, its length and rate. */
    void setPhrase (std::vector<float> peaksToShow, juce::int64 numFramesShown, double sampleRateShown);

    /** What the shaping did, in the shaped phrase's frames; all 0 for none. */
    struct Marks
    {
        juce::int64 trimmedAtStart = 0;
        juce::int64 trimmedAtEnd = 0;
        juce::int64 crossfadeFrames = 0;

        /** Where the loop wraps, when a length was asked for; its label ("2 bars at 96 BPM"). */
        juce::int64 loopFrames = 0;
        juce::String loopLabel;
    };

    void setMarks (const Marks& marksToShow);

    /** The frame being played, or -1 for none. */
    void setPlayPosition (juce::int64 frame);

    /** Where a frame of the shaped phrase is drawn, in the strip's pixels. */
    float getXForFrame (juce::int64 frame) const;

    void paint (juce::Graphics&) override;

    enum ColourIds
    {
        backgroundColourId = 0x1f10100,
        textColourId = 0x1f10101,
        markColourId = 0x1f10102
    };

private:
    std::vector<float> peaks;
    juce::int64 numFrames = 0;
    double sampleRate = 44100.0;
    Marks marks;
    juce::int64 playPosition = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformStrip)
};
