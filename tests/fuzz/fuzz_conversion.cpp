#include "FuzzHarness.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
/** Where inputs and outputs go: a folder of this process's own in RAM when there is one. */
juce::File scratchFolder;

/** A tiny input may claim hours of audio. Past this size a write fails as on a full disk, which the
    converter must report, instead of filling the machine's memory or disk. */
constexpr rlim_t maxFileBytes = 32 * 1024 * 1024;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const juce::File ram ("/dev/shm");
    const auto base = ram.isDirectory() ? ram : juce::File::getSpecialLocation (juce::File::tempDirectory);
    scratchFolder = base.getChildFile ("wavelift-fuzz-" WAVELIFT_FUZZ_CONVERSION_TARGET "-" + juce::String ((int) ::getpid()));
    scratchFolder.createDirectory();

    std::signal (SIGXFSZ, SIG_IGN);
    const rlimit limit { maxFileBytes, maxFileBytes };
    ::setrlimit (RLIMIT_FSIZE, &limit);

    std::atexit ([]
                 {
                     scratchFolder.deleteRecursively();
                 });
    return 0;
}

// libFuzzer's entry: one file to import per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (const auto broken = FuzzHarness::convertArbitraryFile (WAVELIFT_FUZZ_CONVERSION_TARGET, data, size, scratchFolder); broken.isNotEmpty())
    {
        std::fprintf (stderr, "broken rule: %s\n", broken.toRawUTF8());
        std::abort();
    }

    return 0;
}
