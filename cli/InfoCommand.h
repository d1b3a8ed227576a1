#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    info: the pedal's slots, phrase format and capacity.
*/
class InfoCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;
};
