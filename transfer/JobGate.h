#pragma once

#include <atomic>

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

private:
    std::atomic<const void*> currentHolder { nullptr };
};
