#pragma once

#include "CliSession.h"

//==============================================================================
/**
    One command of wavelift-cli, run once on a session whose command line names it.
*/
class CliCommand
{
public:
    explicit CliCommand (CliSession& sessionToUse)
        : session (sessionToUse)
        , arguments (sessionToUse.arguments)
    {
    }

    virtual ~CliCommand() = default;

    /** Runs the command; returns the exit code. */
    virtual int run() = 0;

protected:
    CliSession& session;
    const CliArguments& arguments;

private:
    JUCE_DECLARE_NON_COPYABLE (CliCommand)
};
