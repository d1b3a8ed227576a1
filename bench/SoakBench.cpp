// Export-and-import cycles through the transfer engine against the virtual pedal, in one process, with
// the process's resident memory and open file descriptors printed every hundred cycles: a leak of either
// shows as a figure that keeps growing.
//
//     umockdev-wrapper wavelift_soak_bench [--cycles N] [--bytes N]

#include "pedal/VirtualPedalTestbed.h"
#include "transfer/PhraseTransfer.h"
#include "ui/AudioFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>

namespace
{
/** VmRSS from /proc/self/status, in kilobytes; -1 when it cannot be read. */
long readResidentKilobytes()
{
    auto* status = std::fopen ("/proc/self/status", "r");

    if (status == nullptr)
        return -1;

    char line[256];
    long kilobytes = -1;

    // The strtol call skips the blanks after the six characters of "VmRSS:" and stops at the unit,
    // so "VmRSS:   5120 kB" gives 5120. Without such a line, the -1 set above stands.
    while (std::fgets (line, sizeof (line), status) != nullptr)
        if (std::strncmp (line, "VmRSS:", 6) == 0)
            kilobytes = std::strtol (line + 6, nullptr, 10);

    std::fclose (status);
    return kilobytes;
}

/** The entries of /proc/self/fd, less the one the listing itself holds open. */
int countOpenFileDescriptors()
{
    auto* folder = ::opendir ("/proc/self/fd");

    if (folder == nullptr)
        return -1;

    int count = 0;

    // Skips "." and "..". With only the three standard streams open, the listing shows 0, 1, 2 and
    // its own descriptor, and the result is 3.
    while (auto* entry = ::readdir (folder))
        if (entry->d_name[0] != '.')
            ++count;

    ::closedir (folder);
    return count - 1;
}

struct Options
{
    int cycles = 1000;
    // 66536 bytes: sixteen runs of 4096 and a remainder of 1000.
    size_t phraseBytes = 16 * 4096 + 1000;
};

Options parseOptions (int argc, char** argv)
{
    Options options;

    // Arguments are read in pairs, so a last option without a value is ignored, as is a pair with
    // an unknown name. Text that is no number becomes 0 in atoi and is then raised to the minimum.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--cycles") == 0)
            options.cycles = std::max (1, std::atoi (argv[i + 1]));
        else if (std::strcmp (argv[i], "--bytes") == 0)
            options.phraseBytes = (size_t) std::max (100, std::atoi (argv[i + 1]));
    }

    return options;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);
    // Declared outside the try block so that the testbed lives until main returns, after
    // libusb_exit.
    std::unique_ptr<VirtualPedalTestbed> testbed;

    try
    {
        testbed = std::make_unique<VirtualPedalTestbed>();
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "%s\n", error.what());
        // 2 means the bench could not be set up, 1 that a cycle failed.
        return 2;
    }

    auto& pedal = testbed->addPedal();
    const auto phrase = AudioFixtures::makeWavBytes (44100, 2, 16, options.phraseBytes);
    pedal.setSlot (0, phrase);

    libusb_context* context = nullptr;

    if (libusb_init (&context) != LIBUSB_SUCCESS)
    {
        std::fprintf (stderr, "libusb_init failed\n");
        return 2;
    }

    PhraseTransfer::Pedal target;
    target.context = context;
    target.device.vendorId = 0x9002;
    target.device.productId = 0x0084;
    target.device.busNumber = 1;
    target.device.deviceAddress = 5;

    const auto folder = juce::File::createTempFile ("wavelift-soak");
    folder.createDirectory();
    const auto exported = folder.getChildFile ("exported.wav");

    std::printf ("%d export-and-import cycles of a %zu-byte phrase through the engine and the virtual pedal\n", options.cycles, phrase.size());
    std::printf ("%8s %12s %10s %10s\n", "cycles", "VmRSS (kB)", "open fds", "failures");
    // The row for cycle 0 is the baseline, taken before the first transfer.
    std::printf ("%8d %12ld %10d %10d\n", 0, readResidentKilobytes(), countOpenFileDescriptors(), 0);

    int failures = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (int cycle = 1; cycle <= options.cycles; ++cycle)
    {
        TransferReport report;

        if (! PhraseTransfer::exportPhrase (target, 0, exported, report).succeeded())
            ++failures;

        // The phrase goes out of slot 0 and back into slot 1, whose bytes are compared only when
        // the import succeeded. A cycle can thus add two failures, one for each direction.
        if (! PhraseTransfer::importPhrase (target, 1, exported, "wavelift-soak", report).succeeded() || pedal.getSlot (1) != phrase)
            ++failures;

        pedal.clearRecord();

        if (cycle % 100 == 0)
            std::printf ("%8d %12ld %10d %10d\n", cycle, readResidentKilobytes(), countOpenFileDescriptors(), failures);

        // Into a pipe or file, standard output is buffered in blocks, and the rows would otherwise
        // show up late.
        std::fflush (stdout);
    }

    // The divisor is at least 1, as parseOptions raises smaller counts.
    std::printf ("%.1f ms per cycle\n", (juce::Time::getMillisecondCounterHiRes() - started) / options.cycles);

    folder.deleteRecursively();
    libusb_exit (context);
    return failures == 0 ? 0 : 1;
}
