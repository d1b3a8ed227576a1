#pragma once

#include <string>
#include <vector>

//==============================================================================
/** What one run of a program cost, measured from outside: its time, its CPU time and its peak memory. */
struct ChildMeasurement
{
    bool succeeded = false;
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    long peakKilobytes = 0;

    /** Keeps the best time and the largest peak of the runs so far; a failed run makes the whole fail. */
    void add (const ChildMeasurement& run);

    /** Runs a program (its standard output to /dev/null) and waits for it; its own resource use tells its
        peak memory. */
    static ChildMeasurement run (const std::vector<std::string>& arguments);
};
