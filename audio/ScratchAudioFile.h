#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    Audio that a shaping pass needs more than once, kept on disk instead of in memory: interleaved 32-bit
    floats in a file of its own that only its owner may read, removed when this object goes.

    It is written once from start to end and can then be read from any frame, so that the shaping can
    look at a phrase's end while it writes its start, whatever the phrase's length.
*/
class ScratchAudioFile final
{
public:
    ScratchAudioFile (const juce::File& file, int numChannels);

    /** Removes the file. */
    ~ScratchAudioFile();

    /** Creates the file afresh, empty and readable by its owner only. */
    juce::Result create();

    /** Appends numFrames frames of the first numChannels channels. */
    juce::Result append (const float* const* channels, int numFrames);

    /** Ends the writing; the frames can be read from here on. */
    juce::Result finishWriting();

    juce::int64 getNumFrames() const noexcept { return numFrames; }
    int getNumChannels() const noexcept { return numChannels; }
    const juce::File& getFile() const noexcept { return file; }

    /** Reads numFramesToRead frames from firstFrame into the channels of destination from destOffset on;
        frames beyond the end read as silence. */
    juce::Result read (juce::int64 firstFrame, int numFramesToRead, juce::AudioBuffer<float>& destination, int destOffset);

private:
    const juce::File file;
    const int numChannels;
    juce::int64 numFrames = 0;
    std::unique_ptr<juce::FileOutputStream> output;
    std::unique_ptr<juce::FileInputStream> input;
    juce::HeapBlock<float> interleaved;
    int interleavedCapacity = 0;

    float* getInterleaved (int numFramesNeeded);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScratchAudioFile)
};
