#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    Changes the tempo of a stream of blocks without changing its pitch, by a fixed ratio of output length
    to input length.

    It runs Rubber Band in its real-time mode, which holds only a few blocks whatever the input's length,
    with its start padded and its delay removed so that the output starts at the input's first instant;
    the Windows build runs SoundTouch's time-domain stretch instead (WAVELIFT_TIME_STRETCHER chooses).
    The output comes out within a few frames of the input's length times the ratio; the caller cuts or
    pads it to the exact length.

    Where the build has neither, isAvailable() is false and nothing is stretched.
*/
class TimeStretcher final
{
public:
    /** Whether this build can stretch. */
    static bool isAvailable() noexcept;

    TimeStretcher (double sampleRate, int numChannels, double timeRatio, int maxBlockSize);
    ~TimeStretcher();

    /** False when the stretcher could not be made; getError() says why. */
    bool isReady() const noexcept;
    juce::String getError() const;

    /** Takes numFrames frames of every channel (at most the block size; isLast after the last block) and
        returns how many output frames are now at the start of getOutput(), where they stay until the
        next call. */
    int process (const float* const* input, int numFrames, bool isLast);

    const juce::AudioBuffer<float>& getOutput() const noexcept;

private:
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeStretcher)
};
