/*
 * Passes a transfer's block results on to the progress bar and answers its stop queries from a
 * flag shared with the command line.
 */
#include "CliTransferReport.h"

#include "PedalCommandLine.h"

CliTransferReport::CliTransferReport (TerminalProgress& progressToDraw, const juce::String& labelToShow)
    : progress (progressToDraw)
    , label (labelToShow)
{
}

void CliTransferReport::blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes)
{
    if (! started)
        progress.start (label, totalBytes);

    started = true;
    // A negative result is an error and adds nothing; the 64-bit sum cannot wrap.
    progress.update ((juce::uint64) bytesBefore + (juce::uint64) juce::jmax (result, 0));
}

bool CliTransferReport::shouldStop()
{
    return PedalCommandLine::stopRequested.load();
}

void CliTransferReport::phraseToSend (const void* data, size_t numBytes)
{
    sent.replaceAll (data, numBytes);
}
