#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    import: a file converted into the pedal's format and sent into a slot, optionally read back and compared.
*/
class ImportCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;
};
