/*
 * Spawns a program as a child, blocks until it ends and takes its cost from the kernel's
 * accounting, then folds repeated runs into one result.
 */
#include "ChildMeasurement.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

void ChildMeasurement::add (const ChildMeasurement& other)
{
    if (! other.succeeded)
    {
        *this = other;
        return;
    }

    // Before the first success the times are still 0.0, which would win every minimum, so the
    // first run's are taken as they are; 2.0 s then 1.5 s gives 1.5.
    seconds = succeeded ? juce::jmin (seconds, other.seconds) : other.seconds;
    cpuSeconds = succeeded ? juce::jmin (cpuSeconds, other.cpuSeconds) : other.cpuSeconds;
    peakKilobytes = juce::jmax (peakKilobytes, other.peakKilobytes);
    succeeded = true;
}

ChildMeasurement ChildMeasurement::run (const std::vector<std::string>& arguments)
{
    // Borrows the strings' own buffers, so the arguments must outlive the spawn.
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    ChildMeasurement measurement;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        struct rusage usage
        {
        };

        // wait4 reports this child's usage alone, so an earlier, larger child cannot raise the
        // peak.
        if (::wait4 (pid, &status, 0, &usage) == pid)
        {
            measurement.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            // Death by a signal counts as failure, like a non-zero exit code.
            measurement.succeeded = WIFEXITED (status) && WEXITSTATUS (status) == 0;
            measurement.peakKilobytes = usage.ru_maxrss;
            measurement.cpuSeconds = (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6
                                     + (double) usage.ru_stime.tv_sec + (double) usage.ru_stime.tv_usec * 1.0e-6;
        }
    }

    posix_spawn_file_actions_destroy (&actions);
    return measurement;
}
