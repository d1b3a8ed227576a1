#pragma once

#include "TerminalProgress.h"
#include "transfer/TransferReport.h"

//==============================================================================
/**
    Hands the engine's report to the progress bar and the stop request of a signal to the engine, and
    keeps the phrase an import sends, for --verify.
*/
class CliTransferReport final : public TransferReport
{
public:
    CliTransferReport (TerminalProgress& progressToDraw, const juce::String& labelToShow);

    void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes) override;
    bool shouldStop() override;
    void phraseToSend (const void* data, size_t numBytes) override;

    /** The phrase as it was sent. */
    juce::MemoryBlock sent;

private:
    TerminalProgress& progress;
    juce::String label;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (CliTransferReport)
};
