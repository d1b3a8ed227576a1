/*
 * Passes reads on to the file and notes what each one reveals; the flags are only ever set, so a
 * later good read does not hide an earlier failure.
 */
#include "WatchedInputStream.h"

WatchedInputStream::WatchedInputStream (const juce::File& fileToRead)
    : source (fileToRead)
{
    if (! source.failedToOpen())
        lengthWhenOpened = source.getTotalLength();
}

bool WatchedInputStream::isExhausted()
{
    const auto exhausted = source.isExhausted();

    if (exhausted && watchingForEnd)
        askedPastEnd = true;

    return exhausted;
}

bool WatchedInputStream::isStopRequested() const
{
    // The first yes is kept, so the check is not called again after it.
    if (! stopped.load() && stopCheck != nullptr && stopCheck())
        stopped.store (true);

    return stopped.load();
}

int WatchedInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (isStopRequested())
        return 0;

    const auto positionBefore = source.getPosition();

    if (watchingForEnd && maxBytesToRead > 0 && positionBefore >= lengthWhenOpened)
        askedPastEnd = true;

    const auto numRead = source.read (destBuffer, maxBytesToRead);

    if (source.getStatus().failed())
        readError = true;

    if (numRead < maxBytesToRead)
    {
        // With 100 bytes at opening, a read of 20 from 90 may return 10, but returning 5 is an
        // error.
        if (positionBefore + juce::jmax (0, numRead) < lengthWhenOpened)
            readError = true;

        if (watchingForEnd)
            ranOut = true;
    }

    return numRead;
}
