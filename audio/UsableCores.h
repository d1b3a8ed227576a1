#pragma once

//==============================================================================
/** How many processors this process may run on: the ones its affinity allows where the system has one
    (taskset, a container's cpuset), never less than 1. */
int getNumUsableCores() noexcept;
