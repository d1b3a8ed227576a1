#pragma once

#include "VirtualPedal.h"

#include <functional>
#include <string>
#include <vector>

//==============================================================================
/** Carries out the harness's control commands on its pedals. */
class HarnessControl final
{
public:
    HarnessControl (std::vector<VirtualPedal*> pedalsToControl, std::function<void()> onQuit, std::function<std::string()> makeStatus);

    /** Runs one command line; returns its answer, which starts with "error:" when it failed. */
    std::string execute (const std::string& line);

    /** Applies a fault in the words of the "fault" command (without the word "fault"). */
    static bool applyFault (VirtualPedal& pedal, const std::string& faultText, std::string& error);

private:
    std::vector<VirtualPedal*> pedals;
    std::function<void()> quit;
    std::function<std::string()> status;
    std::size_t selected = 0;
};
