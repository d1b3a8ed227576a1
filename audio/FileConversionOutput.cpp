/*
 * Opens the stream with a 64 KiB buffer and flushes it before sizing the file.
 */
#include "FileConversionOutput.h"

FileConversionOutput::FileConversionOutput (const juce::File& emptyFile)
    : ConversionOutput (emptyFile)
    , stream (emptyFile, 1 << 16)
{
}

juce::int64 FileConversionOutput::getFileSize()
{
    stream.flush();
    return stream.getStatus().failed() ? -1 : getFile().getSize();
}
