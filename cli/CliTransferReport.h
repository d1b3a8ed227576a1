#pragma once

#include "TerminalProgress.h"
#include "transfer/TransferReport.h"

//==============================================================================
/**
    Hands the engine's report to the progress bar and the stop request of a signal to the engine. A
    report of a replacement labels each of its data phases by what it does to the slot: "snapshot N"
    while the old phrase is read, "slot N" while the new one is sent, "verify N" while it is read back.
*/
class CliTransferReport final : public TransferReport
{
public:
    CliTransferReport (TerminalProgress& progressToDraw, const juce::String& labelToShow);

    /** The report of a replacement of this slot. */
    CliTransferReport (TerminalProgress& progressToDraw, juce::uint32 slotReplaced);

    void stageReached (Stage stage) override;
    void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes) override;
    bool shouldStop() override;

private:
    TerminalProgress& progress;
    juce::String label;
    juce::String slotNumber;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (CliTransferReport)
};
