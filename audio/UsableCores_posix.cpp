/*
 * Counts the processors in the calling thread's affinity mask, and falls back to the hardware
 * count when that query fails.
 */
#include "UsableCores.h"

#include <sched.h>
#include <thread>

int getNumUsableCores() noexcept
{
    cpu_set_t allowed;
    CPU_ZERO (&allowed);

    if (::sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        return CPU_COUNT (&allowed) > 0 ? CPU_COUNT (&allowed) : 1;

    const auto numCores = (int) std::thread::hardware_concurrency();
    return numCores > 0 ? numCores : 1;
}
