#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

//==============================================================================
/**
    A file input stream that remembers how its reads went, so that a decoder which hides a short read
    behind silence can still be caught.

    It tells apart three things: a read error (the system reported one, or a read came back short before
    the end the file had when it was opened, as when the file shrinks under us); running out of data,
    which for a decoder of compressed audio is simply the end of the file but for plain PCM means the file
    is shorter than its header says; and being asked for data when there is none left, which a decoder
    that reads only what its frames need does only when the file ends inside its audio.

    It also carries a conversion's stop check: once that has said stop, every read gives nothing, so that
    a decoder busy inside one long call (a reader that scans the whole file when it opens it) gives up at
    its next read.
*/
class WatchedInputStream final : public juce::InputStream
{
public:
    explicit WatchedInputStream (const juce::File& fileToRead);

    bool failedToOpen() const noexcept { return source.failedToOpen(); }

    /** From now on a read that comes back short counts as running out of data. */
    void startWatchingForEndOfData() noexcept { watchingForEnd = true; }

    /** Asked before every read, on the thread that reads; it must be safe to call from any thread. */
    void setStopCheck (std::function<bool()> check) { stopCheck = std::move (check); }

    /** Whether the stop check has said stop, now or before; asks it again until it has. */
    bool isStopRequested() const;

    bool hadReadError() const noexcept { return readError; }
    bool ranOutOfData() const noexcept { return ranOut; }
    bool wasAskedPastTheEnd() const noexcept { return askedPastEnd; }

    //==============================================================================
    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source.setPosition (newPosition); }

private:
    juce::FileInputStream source;
    std::function<bool()> stopCheck;
    mutable std::atomic<bool> stopped { false };
    juce::int64 lengthWhenOpened = 0;
    bool watchingForEnd = false, readError = false, ranOut = false, askedPastEnd = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchedInputStream)
};
