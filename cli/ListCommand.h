#pragma once

#include "CliCommand.h"

//==============================================================================
/**
    list: every connected pedal, its place on the bus, its strings and whether this user may open it.
*/
class ListCommand final : public CliCommand
{
public:
    using CliCommand::CliCommand;

    int run() override;
};
