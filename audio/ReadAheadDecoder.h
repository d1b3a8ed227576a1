#pragma once

#include "ChannelDownmix.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

//==============================================================================
/**
    Decodes a reader's samples on a thread of its own, a few blocks ahead of the one that is being used,
    or in line, a block at a time as each is asked for.

    Where decoding and the resampling and writing that follow it both take real time, a machine with a
    second core does a conversion in the time of the slower half instead of both; on one core the
    hand-over of every block only adds to it, and the caller decodes in line. At most a few blocks are
    held at a time, whatever the input's length.

    Only the decoding thread (this decoder's own, or the caller's in line) uses the reader while the decoder
    exists.
*/
class ReadAheadDecoder final
{
public:
    /** Decodes samples 0 to the reader's length in blocks of blockSize samples, mixed by the downmix into
        its outputs. After each block it calls findDamage on the decoding thread; a non-empty result ends
        the decoding as a failure. Without decodeAhead, each block is decoded in next(), on the caller's
        thread, with no thread of its own. */
    ReadAheadDecoder (juce::AudioFormatReader& reader,
                      const ChannelDownmix& downmix,
                      int blockSize,
                      std::function<juce::String()> findDamage,
                      bool decodeAhead = true);

    /** Stops the decoding thread and waits for it. */
    ~ReadAheadDecoder();

    /** Waits for the next block and returns its number of samples: 0 once all have been delivered, -1
        when decoding failed (see getFailure). The block stays in getBlock() until the next call. */
    int next();

    const juce::AudioBuffer<float>& getBlock() const noexcept { return blocks[(size_t) (numTaken % (juce::int64) blocks.size())]; }

    /** Why decoding failed, or empty. */
    juce::String getFailure() const;

private:
    void decode();
    int decodeInLine();
    juce::String decodeBlock (juce::AudioBuffer<float>& block, int numSamples, juce::int64 position);
    bool readBlock (juce::AudioBuffer<float>& block, int numSamples, juce::int64 position);

    static constexpr int numBlocks = 4;

    juce::AudioFormatReader& reader;
    const int blockSize;
    const std::function<juce::String()> findDamage;
    std::vector<juce::AudioBuffer<float>> blocks;
    std::vector<int> blockLengths;
    const ChannelDownmix downmix;
    juce::AudioBuffer<float> inputChannels;

    mutable std::mutex lock;
    std::condition_variable changed;
    juce::int64 numDecoded = 0, numTaken = -1;
    juce::int64 nextInLinePosition = 0;
    bool finished = false, stopping = false;
    juce::String failure;

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReadAheadDecoder)
};
