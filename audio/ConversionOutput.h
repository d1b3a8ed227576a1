#pragma once

#include <juce_core/juce_core.h>

#include <functional>

//==============================================================================
/**
    The file a conversion writes, held open by whoever asked for it: a stream onto a file that starts
    empty, which can seek (the WAV writer fills in its header's sizes last), knows the file's size, and
    takes a span of another file's bytes in the cheapest way the system has.

    A write that fails leaves the stream failed; getLastError says why.
*/
class ConversionOutput : public juce::OutputStream
{
public:
    enum class CopyResult
    {
        copied,
        readFailed, ///< the source could not be read, or ended before the span did
        writeFailed,
        stopped ///< shouldStop said stop between two pieces
    };

    explicit ConversionOutput (const juce::File& fileBeingWritten)
        : file (fileBeingWritten)
    {
    }

    /** The file being written, for messages. */
    const juce::File& getFile() const noexcept { return file; }

    /** Writes what is buffered, then gives the file's size in bytes, or -1 when that fails. */
    virtual juce::int64 getFileSize() = 0;

    /** Why the last write failed; empty while none has. */
    virtual juce::String getLastError() const = 0;

    /** Writes numBytes of source, from its byte start on, at the position, and moves the position past
        them. shouldStop (when given) is asked between pieces. This one reads and writes a block at a time. */
    virtual CopyResult appendFrom (const juce::File& source, juce::int64 start, juce::int64 numBytes, const std::function<bool()>& shouldStop);

    /** A piece of a copy, between two looks at shouldStop. */
    static constexpr int copyPieceSize = 1 << 22;

private:
    const juce::File file;
};
