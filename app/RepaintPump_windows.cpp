#include "RepaintPump.h"

struct RepaintPump::Pump final : private juce::Timer
{
    Pump()
    {
        startTimerHz (pumpsPerSecond);
    }

    ~Pump() override
    {
        stopTimer();
    }

private:
    // Close to what the eye needs for a progress bar; with working vertical blanks each call finds nothing
    // held back and costs a message-queue peek.
    static constexpr int pumpsPerSecond = 30;

    void timerCallback() override
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* peer = juce::ComponentPeer::getPeer (i))
                peer->performAnyPendingRepaintsNow();
    }
};

RepaintPump::RepaintPump()
    : pump (std::make_unique<Pump>())
{
}

RepaintPump::~RepaintPump() = default;
