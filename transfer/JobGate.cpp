/*
 * Keeps the holder's address in one atomic pointer, null while the gate is free, so that claiming
 * and leaving are single compare-and-exchange steps.
 */
#include "JobGate.h"

JobGate& JobGate::getInstance()
{
    static JobGate gate;
    return gate;
}

bool JobGate::tryEnter (const void* holder) noexcept
{
    const void* expected = nullptr;
    // Fails for the present holder too: the gate is not re-entrant.
    return currentHolder.compare_exchange_strong (expected, holder);
}

void JobGate::leave (const void* holder) noexcept
{
    auto expected = holder;
    currentHolder.compare_exchange_strong (expected, nullptr);
}

bool JobGate::isTakenByAnother (const void* holder) const noexcept
{
    const auto taken = currentHolder.load();
    return taken != nullptr && taken != holder;
}
