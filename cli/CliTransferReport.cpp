/*
 * Turns the engine's stage and block notices into progress bars. started tells whether a bar is
 * open: the first block opens one under the current label, and in a slot's report the sending and
 * receiving stages close it, so that the next block opens another.
 */
#include "CliTransferReport.h"

#include "PedalCommandLine.h"

CliTransferReport::CliTransferReport (TerminalProgress& progressToDraw, const juce::String& labelToShow)
    : progress (progressToDraw)
    , label (labelToShow)
{
}

CliTransferReport::CliTransferReport (TerminalProgress& progressToDraw, juce::uint32 slotReplaced)
    : progress (progressToDraw)
    , label ("slot " + juce::String (slotReplaced))
    , slotNumber (juce::String (slotReplaced))
{
}

void CliTransferReport::stageReached (Stage stage)
{
    // A report built with a fixed label has no slotNumber and keeps one bar through all its
    // stages.
    if (slotNumber.isEmpty())
        return;

    switch (stage)
    {
        case Stage::keepingSnapshot:
            label = "snapshot " + slotNumber;
            break;
        case Stage::verifying:
            label = "verify " + slotNumber;
            break;
        case Stage::sending:
            label = "slot " + slotNumber;
            progress.finish();
            started = false;
            break;
        case Stage::receiving:
            // Each data phase draws a bar of its own.
            progress.finish();
            started = false;
            break;
        case Stage::connecting:
        case Stage::decoding:
            break;
    }
}

void CliTransferReport::blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes)
{
    if (! started)
        progress.start (label, totalBytes);

    started = true;
    // A negative result adds nothing: 4096 bytes before and a result of -1 draw 4096. Widening
    // before the addition keeps the sum from wrapping at 32 bits.
    progress.update ((juce::uint64) bytesBefore + (juce::uint64) juce::jmax (result, 0));
}

bool CliTransferReport::shouldStop()
{
    return PedalCommandLine::stopRequested.load();
}
