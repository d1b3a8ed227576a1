#pragma once

#include "CliCommand.h"
#include "transfer/PhraseReplacement.h"

//==============================================================================
/**
    import: a file converted into the pedal's format and sent into a slot, optionally read back and compared;
    with --json one document says what came of it, a failure included.
*/
class ImportCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;

private:
    int replace();

    PhraseReplacement::Outcome phraseOutcome;
};
