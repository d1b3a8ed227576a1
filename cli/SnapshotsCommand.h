#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    snapshots: the phrases that imports replaced on the chosen pedal, of every slot or of one.
*/
class SnapshotsCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;
};
