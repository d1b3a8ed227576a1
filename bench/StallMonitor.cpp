/*
 * Measures how long the message thread leaves posted callbacks waiting: a background thread stamps
 * and posts one about every two milliseconds, and each, once run, raises a shared maximum.
 */
#include "StallMonitor.h"

#include "PedalBench.h"

//==============================================================================
StallMonitor::StallMonitor()
    : Thread ("stall monitor")
{
    startThread();
}

StallMonitor::~StallMonitor()
{
    stopThread (1000);
}

void StallMonitor::run()
{
    while (! threadShouldExit())
    {
        const auto posted = PedalBench::nowMs();

        juce::MessageManager::callAsync ([longestSeen = longest, posted]
                                         {
                                             const auto waited = PedalBench::nowMs() - posted;
                                             auto seen = longestSeen->load();

                                             // A failed exchange reloads seen, so the loop ends
                                             // once a value at least as large stands.
                                             while (waited > seen && ! longestSeen->compare_exchange_weak (seen, waited))
                                             {
                                             }
                                         });
        wait (2);
    }
}
