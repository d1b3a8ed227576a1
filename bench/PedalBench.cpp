/*
 * Times, summarises and waits for the benchmarks on one clock, and replaces the process when the
 * preload is missing; pumpUntil belongs on the message thread, whose loop it runs.
 */
#include "PedalBench.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace PedalBench
{

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    // Sorted 1, 2, 3, 4 gives middle 2, so the result is (2 + 3) / 2 = 2.5.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

bool pumpUntil (const std::function<bool()>& condition, int limitMs)
{
    const auto deadline = nowMs() + limitMs;

    while (! condition())
    {
        if (nowMs() > deadline)
            return false;

        // Short slices let timers and posted messages run between two checks of the condition.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

int restartUnderPreload (int argc, char** argv)
{
    std::vector<char*> arguments { const_cast<char*> ("umockdev-wrapper") };

    // argv[0] is passed on too: it names the program the wrapper has to run.
    for (int i = 0; i < argc; ++i)
        arguments.push_back (argv[i]);

    // execvp finds the end of the list by this null.
    arguments.push_back (nullptr);
    ::execvp ("umockdev-wrapper", arguments.data());
    std::perror ("umockdev-wrapper (apt-get install umockdev)");
    return 1;
}

} // namespace PedalBench
