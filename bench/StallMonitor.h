#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

//==============================================================================
/** Posts a message every two milliseconds from a thread of its own and keeps the longest time one
    waited for the message thread. */
class StallMonitor final : private juce::Thread
{
public:
    StallMonitor();
    ~StallMonitor() override;

    void reset() { longest->store (0.0); }
    double getLongestMs() const { return longest->load(); }

private:
    void run() override;

    /** Shared with the posts still queued when the monitor goes. */
    std::shared_ptr<std::atomic<double>> longest = std::make_shared<std::atomic<double>> (0.0);
};
