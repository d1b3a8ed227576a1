#include "UsableCores.h"

#include <thread>

// A process on Windows seldom has its processors narrowed; the count the system gives is taken as it is.
int getNumUsableCores() noexcept
{
    const auto numCores = (int) std::thread::hardware_concurrency();
    return numCores > 0 ? numCores : 1;
}
