/*
 * Runs each fuzz input as one scripted pedal exchange and aborts on a broken rule, so that
 * libFuzzer reports it.
 */
#include "FuzzHarness.h"

#include <cstdio>
#include <cstdlib>

// libFuzzer's entry: one scripted pedal per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (const auto broken = FuzzHarness::runScriptedExchange (data, size); broken.isNotEmpty())
    {
        std::fprintf (stderr, "broken rule: %s\n", broken.toRawUTF8());
        std::abort();
    }

    return 0;
}
