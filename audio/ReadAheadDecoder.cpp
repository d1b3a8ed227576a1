/*
 * Delivers a reader's samples block by block, from a ring of buffers filled by a second thread or
 * from one buffer filled inside next. The decoding thread counts blocks up in numDecoded, the
 * caller counts them off in numTaken, and a block's number modulo the ring size gives its slot.
 * With a thread, the hand-over goes through one mutex, and changed wakes the side that waits. next
 * must be called before the first getBlock, and from the same thread.
 */
#include "ReadAheadDecoder.h"

ReadAheadDecoder::ReadAheadDecoder (juce::AudioFormatReader& readerToUse,
                                    const ChannelDownmix& channelDownmix,
                                    int samplesPerBlock,
                                    std::function<juce::String()> damageFinder,
                                    bool decodeAhead)
    : reader (readerToUse)
    , blockSize (samplesPerBlock)
    , findDamage (std::move (damageFinder))
    , blocks ((size_t) (decodeAhead ? numBlocks : 1), juce::AudioBuffer<float> (channelDownmix.getNumOutputs(), samplesPerBlock))
    , blockLengths (blocks.size(), 0)
    , downmix (channelDownmix)
    , inputChannels (channelDownmix.isDirect() ? 0 : (int) reader.numChannels, samplesPerBlock)
{
    // Started last, once the buffers and counters that the thread uses are built.
    if (decodeAhead)
        thread = std::thread ([this]
                              {
                                  decode();
                              });
}

ReadAheadDecoder::~ReadAheadDecoder()
{
    if (! thread.joinable())
        return;

    {
        // Set under the lock, so decode cannot check the flag and then miss the wake-up just
        // before it starts waiting.
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }

    changed.notify_all();
    thread.join();
}

void ReadAheadDecoder::decode()
{
    for (juce::int64 position = 0; position < reader.lengthInSamples;)
    {
        juce::int64 index = 0;

        {
            // A block may be filled once the one it replaces has been used; the block being used is
            // still counted as taken until the next call of next().
            std::unique_lock<std::mutex> guard (lock);
            // Before the first next, blocks 0 to 2 are filled. Block 3 waits until numTaken
            // reaches 1, and block 4, which reuses slot 0, until it reaches 2.
            changed.wait (guard, [this]
                          {
                              return stopping || numDecoded - juce::jmax ((juce::int64) 0, numTaken) < numBlocks - 1;
                          });

            if (stopping)
                return;

            index = numDecoded;
        }

        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);
        // Decodes outside the lock, so next can hand out finished blocks meanwhile; the caller
        // does not read this slot until numDecoded counts it.
        const auto damage = decodeBlock (blocks[(size_t) (index % numBlocks)], numThisTime, position);

        {
            const std::lock_guard<std::mutex> guard (lock);

            if (damage.isNotEmpty())
            {
                failure = damage;
                finished = true;
            }
            else
            {
                blockLengths[(size_t) (index % numBlocks)] = numThisTime;
                ++numDecoded;
            }
        }

        changed.notify_all();

        if (damage.isNotEmpty())
            return;

        position += numThisTime;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        finished = true;
    }

    changed.notify_all();
}

juce::String ReadAheadDecoder::decodeBlock (juce::AudioBuffer<float>& block, int numSamples, juce::int64 position)
{
    if (! readBlock (block, numSamples, position))
        return "The input ran dry at sample " + juce::String (position) + " of " + juce::String (reader.lengthInSamples);

    return findDamage();
}

bool ReadAheadDecoder::readBlock (juce::AudioBuffer<float>& block, int numSamples, juce::int64 position)
{
    // Without mixing, the reader writes straight into the block, and inputChannels, made with no
    // channels, is not used.
    if (downmix.isDirect())
        return reader.read (&block, 0, numSamples, position, true, true);

    if (! reader.read (&inputChannels, 0, numSamples, position, true, true))
        return false;

    downmix.apply (inputChannels, block, numSamples);
    return true;
}

int ReadAheadDecoder::decodeInLine()
{
    if (failure.isNotEmpty())
        return -1;

    if (nextInLinePosition >= reader.lengthInSamples)
        return 0;

    const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - nextInLinePosition);
    failure = decodeBlock (blocks.front(), numThisTime, nextInLinePosition);

    if (failure.isNotEmpty())
        return -1;

    ++numTaken;
    nextInLinePosition += numThisTime;
    return numThisTime;
}

int ReadAheadDecoder::next()
{
    if (! thread.joinable())
        return decodeInLine();

    std::unique_lock<std::mutex> guard (lock);

    // A failure is reported at once, even if blocks decoded before it are still waiting.
    if (failure.isNotEmpty())
        return -1;

    // Gives back the block used until now, and waits for the one after it.
    ++numTaken;
    changed.notify_all();
    changed.wait (guard, [this]
                  {
                      return numTaken < numDecoded || finished;
                  });

    if (failure.isNotEmpty())
        return -1;

    // Checked before the end is reported, so blocks left over when decoding finished are still
    // delivered.
    if (numTaken < numDecoded)
        return blockLengths[(size_t) (numTaken % numBlocks)];

    // Takes the count back, so getBlock stays on the last block delivered and further calls return
    // 0 again.
    --numTaken;
    return 0;
}

juce::String ReadAheadDecoder::getFailure() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failure;
}
