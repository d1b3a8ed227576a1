/*
 * Forwards writes, seeks and flushes straight to one file stream it owns, so an error stays in
 * that stream's status for getFileSize() and getLastError() to report. The stream opens in the
 * constructor, so failedToOpen() is the first thing to ask.
 */
#pragma once

#include "ConversionOutput.h"

//==============================================================================
/** A conversion's output through JUCE's own file stream, onto a file that exists and is empty. */
class FileConversionOutput final : public ConversionOutput
{
public:
    explicit FileConversionOutput (const juce::File& emptyFile);

    bool failedToOpen() const noexcept { return stream.failedToOpen(); }

    // Gives -1 once the stream has failed.
    juce::int64 getFileSize() override;
    juce::String getLastError() const override { return stream.getStatus().getErrorMessage(); }

    void flush() override { stream.flush(); }
    bool setPosition (juce::int64 newPosition) override { return stream.setPosition (newPosition); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return stream.write (data, numBytes); }

private:
    juce::FileOutputStream stream;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileConversionOutput)
};
