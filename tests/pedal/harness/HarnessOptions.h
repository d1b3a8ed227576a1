#pragma once

#include "VirtualPedalTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

//==============================================================================
/** The command line of virtual-pedal-harness: the pedals to make, where to report, and the program to run. */
class HarnessOptions final
{
public:
    struct Pedal
    {
        PedalDeviceConfig device;
        PedalWavInfo wavInfo;
        std::optional<std::vector<std::uint8_t>> devInfo;
        std::vector<std::pair<std::uint32_t, std::string>> slotFiles;
        std::vector<std::string> faults;
        bool startUnplugged = false;

        /** The device node gets mode 000, as on a machine without the udev rule. */
        bool denyAccess = false;
    };

    /** False with a message when the command line is wrong. */
    bool parse (int argc, const char* const* argv, std::string& error);

    static std::string getUsage();

    std::vector<Pedal> pedals;
    std::string controlPath;
    std::string receivedDir;
    bool verbose = false;
    bool helpRequested = false;

    /** The program and its arguments; empty when the harness only serves the pedals until told to quit. */
    std::vector<std::string> program;

    //==============================================================================
    /** A number in decimal or, with 0x, hexadecimal; false when the text is not one or is out of range. */
    static bool parseNumber (const std::string& text, long long minimum, long long maximum, long long& result);
};
