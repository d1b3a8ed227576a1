#include "ReadAheadDecoder.h"

ReadAheadDecoder::ReadAheadDecoder (juce::AudioFormatReader& readerToUse,
                                    int numChannels,
                                    int samplesPerBlock,
                                    std::function<juce::String()> damageFinder)
    : reader (readerToUse)
    , blockSize (samplesPerBlock)
    , findDamage (std::move (damageFinder))
    , blocks ((size_t) numBlocks, juce::AudioBuffer<float> (numChannels, samplesPerBlock))
    , blockLengths ((size_t) numBlocks, 0)
    , pairToMix (numChannels == 1 && reader.numChannels > 1 ? 2 : 0, samplesPerBlock)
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
    if (pairToMix.getNumChannels() == 0)
        return reader.read (&block, 0, numSamples, position, true, true);

    if (! reader.read (&pairToMix, 0, numSamples, position, true, true))
        return false;

    // A single channel takes the plain average of the first two, -6 dB each: a part panned hard to
    // either side keeps its place in the mix, the sum of two full-scale channels cannot clip, and a
    // centred source (the same on both) keeps its level exactly. An equal-power -3 dB law would push a
    // correlated pair 3 dB over its level and clip it.
    auto* mix = block.getWritePointer (0);
    juce::FloatVectorOperations::copyWithMultiply (mix, pairToMix.getReadPointer (0), 0.5f, numSamples);
    juce::FloatVectorOperations::addWithMultiply (mix, pairToMix.getReadPointer (1), 0.5f, numSamples);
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
