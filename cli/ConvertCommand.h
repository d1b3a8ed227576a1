#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    convert: the WAV file an import would send, written to a file (or standard output) instead, for the
    connected pedal or for a format given on the command line with no pedal at all.
*/
class ConvertCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;

private:
    TransferOutcome convertToStandardOutput (const WavInfo& format,
                                             juce::int64 sizeLimit,
                                             const juce::String& decodedName,
                                             const std::function<bool()>& shouldStop,
                                             juce::int64& bytesWritten);
};
