/*
 * Gathers the pieces of a phrase in a fixed buffer and hands them on a full buffer at a time. The
 * order is prepare(), take() for each piece, then a flush() by the caller, as take() leaves a
 * partly filled buffer unwritten.
 */
#include "PhraseFileWriter.h"

#include <cstring>

PhraseFileWriter::PhraseFileWriter (Write writeToUse, juce::InputStream* earlierPhrase)
    : write (std::move (writeToUse))
    , earlier (earlierPhrase)
{
}

bool PhraseFileWriter::prepare (juce::uint32 numBytes)
{
    sameAsEarlier = earlier != nullptr && earlier->getTotalLength() == (juce::int64) numBytes && earlier->setPosition (0);
    return true;
}

bool PhraseFileWriter::take (const juce::uint8* data, juce::uint32 numBytes)
{
    if (sameAsEarlier)
    {
        earlierPiece.ensureSize (numBytes);
        sameAsEarlier = earlier->read (earlierPiece.getData(), (int) numBytes) == (int) numBytes
                        && std::memcmp (earlierPiece.getData(), data, numBytes) == 0;
    }

    for (juce::uint32 taken = 0; taken < numBytes;)
    {
        // With 1,048,000 bytes buffered, a piece of 1,000 is split: 576 go out with the full
        // buffer, 424 start the next.
        const auto numToCopy = juce::jmin ((size_t) (numBytes - taken), bufferSize - numBuffered);
        std::copy (data + taken, data + taken + numToCopy, buffer.get() + numBuffered);
        numBuffered += numToCopy;
        taken += (juce::uint32) numToCopy;

        if (numBuffered == bufferSize && ! flush())
            return false;
    }

    return true;
}

bool PhraseFileWriter::flush()
{
    // After one failed write nothing more is written.
    if (numBuffered > 0 && result.wasOk())
        result = write (buffer.get(), numBuffered);

    numBuffered = 0;
    return result.wasOk();
}
