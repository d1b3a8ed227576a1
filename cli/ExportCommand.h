#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    export: the phrase of a slot into a file or to standard output, or with --all every phrase into a
    folder as slot-NN.wav.
*/
class ExportCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;

private:
    int exportToStandardOutput (TransferReport& report);
    int exportAll();
};
