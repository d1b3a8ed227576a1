#pragma once

#include <atomic>
#include <mutex>

//==============================================================================
/**
    The one transfer job the whole program may run at a time. The pedal serves one exchange at a time, and
    every window that starts jobs claims this gate first; the others see it taken and hold their commands
    back until it is free again.

    The holder is whatever the claimant passes to identify itself (its own address). Any thread.
*/
class JobGate final
{
public:
    /** The program's gate. */
    static JobGate& getInstance();

    /** Claims the gate for the holder in one atomic step; false when anyone holds it already. */
    bool tryEnter (const void* holder) noexcept;

    /** Gives the gate up, if this holder has it. */
    void leave (const void* holder) noexcept;

    bool isTaken() const noexcept { return currentHolder.load() != nullptr; }

    /** True while someone other than this holder has the gate. */
    bool isTakenByAnother (const void* holder) const noexcept;

    /** Held for as long as a thread talks to a pedal: a window's device query, or a job's whole run. The
        windows each ask their pedal for its format on threads of their own, and two exchanges at once
        would make one of them fail. Never taken on the message thread. */
    std::mutex& getExchangeLock() noexcept { return exchangeLock; }

private:
    std::atomic<const void*> currentHolder { nullptr };
    std::mutex exchangeLock;
};
