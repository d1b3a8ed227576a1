#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    restore: a snapshot of a slot, the newest or the one named, sent back into it; the phrase it
    replaces is kept as a snapshot first.
*/
class RestoreCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;
};
