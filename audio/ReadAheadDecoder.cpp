#include "ReadAheadDecoder.h"

ReadAheadDecoder::ReadAheadDecoder (juce::AudioFormatReader& readerToUse,
                                    const ChannelDownmix& channelDownmix,
                                    int samplesPerBlock,
                                    std::function<juce::String()> damageFinder)
    : reader (readerToUse)
    , blockSize (samplesPerBlock)
    , findDamage (std::move (damageFinder))
    , blocks ((size_t) numBlocks, juce::AudioBuffer<float> (channelDownmix.getNumOutputs(), samplesPerBlock))
    , blockLengths ((size_t) numBlocks, 0)
    , downmix (channelDownmix)
    , inputChannels (channelDownmix.isDirect() ? 0 : (int) reader.numChannels, samplesPerBlock)
    , thread ([this]
              {
                  decode();
              })
{
}

ReadAheadDecoder::~ReadAheadDecoder()
{
    {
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
            changed.wait (guard, [this]
                          {
                              return stopping || numDecoded - juce::jmax ((juce::int64) 0, numTaken) < numBlocks - 1;
                          });

            if (stopping)
                return;

            index = numDecoded;
        }

        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);
        auto& block = blocks[(size_t) (index % numBlocks)];
        juce::String damage;

        if (! readBlock (block, numThisTime, position))
            damage = "The input ran dry at sample " + juce::String (position) + " of " + juce::String (reader.lengthInSamples);
        else
            damage = findDamage();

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

bool ReadAheadDecoder::readBlock (juce::AudioBuffer<float>& block, int numSamples, juce::int64 position)
{
    if (downmix.isDirect())
        return reader.read (&block, 0, numSamples, position, true, true);

    if (! reader.read (&inputChannels, 0, numSamples, position, true, true))
        return false;

    downmix.apply (inputChannels, block, numSamples);
    return true;
}

int ReadAheadDecoder::next()
{
    std::unique_lock<std::mutex> guard (lock);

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

    if (numTaken < numDecoded)
        return blockLengths[(size_t) (numTaken % numBlocks)];

    --numTaken;
    return 0;
}

juce::String ReadAheadDecoder::getFailure() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failure;
}
