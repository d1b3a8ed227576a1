#pragma once

#include "transfer/TransferOutcome.h"

//==============================================================================
/**
    The window's words for how a job ended: the one place where an outcome of the transfer engine becomes
    the status line and the warning box the user sees.
*/
struct JobOutcomeTexts
{
    /** The text the status line shows; empty leaves the line as it is. */
    juce::String status;

    /** The warning box, when the outcome has one. */
    bool hasBox = false;
    juce::String boxTitle;
    juce::String boxText;

    static JobOutcomeTexts forExport (const TransferOutcome& outcome);

    /** userPath is the file the user chose, which the size message tells from the decoded copy. */
    static JobOutcomeTexts forImport (const TransferOutcome& outcome, const juce::String& userPath);

    /** What the loop shaping did, in words: "Shaped: gain ... dB" with the loudness, the true peak and the
        frames trimmed where there are any; empty when nothing was asked of it. */
    static juce::String describeShaping (const LoopShaping& shaping, const LoopShapingResult& result);
};
