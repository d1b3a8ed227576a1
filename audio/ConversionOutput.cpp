/*
 * Copies a span of a file onto the stream through a heap buffer and the stream's own write, so it
 * works for a subclass that has no cheaper way. Bytes written before a failure or a stop stay
 * written.
 */
#include "ConversionOutput.h"

ConversionOutput::CopyResult ConversionOutput::appendFrom (const juce::File& source,
                                                           juce::int64 start,
                                                           juce::int64 numBytes,
                                                           const std::function<bool()>& shouldStop)
{
    juce::FileInputStream input (source);

    if (input.failedToOpen() || ! input.setPosition (start))
        return CopyResult::readFailed;

    constexpr int blockSize = 1 << 20;
    juce::HeapBlock<char> buffer (blockSize);
    // Starting at a full piece makes shouldStop be asked before the first byte, and then after
    // every 4 MiB, which is four full blocks.
    auto numSincePieceStart = (juce::int64) copyPieceSize;

    for (auto numLeft = numBytes; numLeft > 0;)
    {
        if (numSincePieceStart >= copyPieceSize)
        {
            numSincePieceStart = 0;

            if (shouldStop != nullptr && shouldStop())
                return CopyResult::stopped;
        }

        const auto numRead = input.read (buffer, (int) juce::jmin ((juce::int64) blockSize, numLeft));

        if (numRead <= 0)
            return CopyResult::readFailed;

        if (! write (buffer, (size_t) numRead))
            return CopyResult::writeFailed;

        numLeft -= numRead;
        numSincePieceStart += numRead;
    }

    return CopyResult::copied;
}
