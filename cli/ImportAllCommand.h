#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    import --all: a restore of what export --all wrote, every DIR/slot-NN.wav into slot NN. The plan is
    printed before the pedal is touched; every file is then checked and converted, and when one cannot
    be sent nothing at all is. The snapshots of the slots to be replaced are all kept before the first
    phrase is sent.
*/
class ImportAllCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;
};
