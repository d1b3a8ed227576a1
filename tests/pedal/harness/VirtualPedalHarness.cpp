/*
 * Sets up virtual USB pedals, runs a program against them or serves them until told to stop, and
 * returns the program's exit status. The process first replaces itself to get the preload, then
 * builds the pedals, the record writer and the optional control FIFO, and only then starts the
 * program. From there the main thread waits for signals and for the child, while the writer and
 * the FIFO reader work on threads of their own. Control commands reach the main loop through an
 * atomic quit flag. Teardown runs from the users to what they use: channel, writer, testbed.
 */
#include "HarnessControl.h"
#include "HarnessOptions.h"
#include "HarnessRecordWriter.h"
#include "VirtualPedalTestbed.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to the program as its environment, so it inherits the LD_PRELOAD and sanitizer settings
// made before the restart.
extern char** environ;

namespace
{
constexpr const char* preloadLibrary = "libumockdev-preload.so.0";

void report (const std::string& message)
{
    std::cerr << "virtual-pedal-harness: " << message << std::endl;
}

/** umockdev only answers processes that run under its preload, this one included: uevents sent from
    outside it go nowhere. So the harness starts itself again with the preload in place. */
int restartUnderPreload (char** argv)
{
    const char* previous = std::getenv ("LD_PRELOAD");
    std::string preload = preloadLibrary;

    // An earlier preload is kept behind this one: "a.so" becomes "libumockdev-preload.so.0:a.so".
    if (previous != nullptr && *previous != '\0')
        preload += std::string (":") + previous;

    ::setenv ("LD_PRELOAD", preload.c_str(), 1);

    // AddressSanitizer refuses to start when the preload comes before it; this lets it start anyway.
    const char* asanOptions = std::getenv ("ASAN_OPTIONS");
    std::string options = asanOptions != nullptr ? asanOptions : "";

    // A value the caller has set for this option is left alone. Otherwise it is appended, so
    // "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
    if (options.find ("verify_asan_link_order") == std::string::npos)
    {
        options += std::string (options.empty() ? "" : ":") + "verify_asan_link_order=0";
        ::setenv ("ASAN_OPTIONS", options.c_str(), 1);
    }

#if defined(__SANITIZE_THREAD__)
    // umockdev, GLib and libudev synchronise in ways ThreadSanitizer cannot see; without these
    // suppressions their own traffic reads as races, in the harness and in the program it runs.
    const char* tsanOptions = std::getenv ("TSAN_OPTIONS");
    std::string threadOptions = tsanOptions != nullptr ? tsanOptions : "";

    // A suppression list chosen by the caller wins; the harness's own is added only when none is
    // named.
    if (threadOptions.find ("suppressions=") == std::string::npos)
    {
        threadOptions += std::string (threadOptions.empty() ? "" : ":") + "suppressions=" + VIRTUAL_PEDAL_TSAN_SUPPRESSIONS;
        ::setenv ("TSAN_OPTIONS", threadOptions.c_str(), 1);
    }
#endif

    ::execv ("/proc/self/exe", argv);
    // Reached only when execv fails, since on success it does not return.
    report (std::string ("cannot restart under the preload: ") + std::strerror (errno));
    return 127;
}

//==============================================================================
/** Reads command lines from a FIFO on a thread of its own and hands them to the control. */
class ControlChannel final
{
public:
    // Keeps a reference to the control, which must therefore outlive the channel. Nothing runs
    // until open().
    ControlChannel (std::string pathToUse, HarnessControl& controlToUse)
        : path (std::move (pathToUse))
        , control (controlToUse)
    {
    }

    ~ControlChannel()
    {
        // The reader sees the flag within about 100 ms, the length of its poll. The descriptor is
        // closed only after the join, because run() still uses it until then.
        stopping = true;

        if (thread.joinable())
            thread.join();

        if (fd >= 0)
        {
            ::close (fd);
            ::unlink (path.c_str());
        }
    }

    bool open (std::string& error)
    {
        ::unlink (path.c_str());

        // Mode 0600 lets only the owner send commands. Whatever had this path was removed just
        // before, as mkfifo fails on a name that exists.
        if (::mkfifo (path.c_str(), 0600) != 0)
        {
            error = "cannot make the FIFO " + path + ": " + std::strerror (errno);
            return false;
        }

        // Opened for writing as well, so that the FIFO never reports end of file when a writer leaves.
        fd = ::open (path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
        {
            error = "cannot open the FIFO " + path + ": " + std::strerror (errno);
            return false;
        }

        // Started only when fd is valid, so run() never polls a descriptor of -1.
        thread = std::thread ([this]
                              {
                                  run();
                              });
        return true;
    }

private:
    const std::string path;
    HarnessControl& control;
    int fd = -1;
    std::atomic<bool> stopping { false };
    std::thread thread;

    void run()
    {
        // Holds the unfinished line between reads. If "ab" arrives first and "c\nde" next, "abc"
        // is executed and "de" waits for its newline.
        std::string pending;

        while (! stopping)
        {
            pollfd request { fd, POLLIN, 0 };

            // The timeout is what lets the loop look at stopping when nobody writes.
            if (::poll (&request, 1, 100) <= 0)
                continue;

            char buffer[1024];
            const auto count = ::read (fd, buffer, sizeof (buffer));

            if (count <= 0)
                continue;

            pending.append (buffer, static_cast<std::size_t> (count));

            // One read can bring several lines, which are executed in order, each without its
            // newline.
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                const auto line = pending.substr (0, end);
                pending.erase (0, end + 1);
                const auto answer = control.execute (line);

                if (! answer.empty())
                    report (line + ": " + answer);
            }
        }
    }
};

//==============================================================================
pid_t startProgram (const std::vector<std::string>& program, const sigset_t& blockedSignals)
{
    // These pointers lead into the strings of program, which stay alive through the spawn. The
    // list needs a null pointer at its end, and program must not be empty because arguments[0]
    // names the executable.
    std::vector<char*> arguments;

    for (const auto& argument : program)
        arguments.push_back (const_cast<char*> (argument.c_str()));

    arguments.push_back (nullptr);

    // The harness blocks the signals it waits for; the program must not inherit that.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t noSignals;
    sigemptyset (&noSignals);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    // Ignored signals survive an exec, so a harness started with SIGINT ignored would pass that
    // on. This puts the signals back to their default action in the child.
    posix_spawnattr_setsigdefault (&attributes, &blockedSignals);
    // Without these flags posix_spawnp would disregard the mask and the default set stored above.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    // Searches PATH, and returns the error number itself instead of setting errno.
    const auto error = ::posix_spawnp (&child, arguments[0], nullptr, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy (&attributes);

    if (error != 0)
    {
        report ("cannot start " + program[0] + ": " + std::strerror (error));
        return -1;
    }

    return child;
}

// Follows the shell's convention: an exit with 3 stays 3, and death by SIGTERM, signal 15, becomes
// 143.
int toExitCode (int waitStatus)
{
    if (WIFEXITED (waitStatus))
        return WEXITSTATUS (waitStatus);

    if (WIFSIGNALED (waitStatus))
        return 128 + WTERMSIG (waitStatus);

    return 1;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    // Comes before everything else because the restart replaces the whole process. The arguments
    // pass through unchanged and are parsed in the new one.
    if (! VirtualPedalTestbed::isPreloadActive())
        return restartUnderPreload (argv);

    HarnessOptions options;
    std::string error;

    if (! options.parse (argc, argv, error))
    {
        report (error);
        std::cerr << HarnessOptions::getUsage();
        return 2;
    }

    if (options.helpRequested)
    {
        std::cout << HarnessOptions::getUsage();
        return 0;
    }

    if (! HarnessRecordWriter::prepareFolder (options.receivedDir, error))
    {
        report (error);
        return 2;
    }

    // Every thread, umockdev's worker included, inherits this mask; the main thread takes the signals.
    sigset_t signals;
    sigemptyset (&signals);

    // SIGCHLD is in the set so that the end of the program wakes the main loop at once instead of
    // at the next tick.
    for (auto signal : { SIGINT, SIGTERM, SIGHUP, SIGCHLD })
        sigaddset (&signals, signal);

    pthread_sigmask (SIG_BLOCK, &signals, nullptr);

    // Declared before the writer and the channel, so that an early return also destroys it after
    // them.
    std::unique_ptr<VirtualPedalTestbed> testbed;
    std::vector<VirtualPedal*> pedals;

    try
    {
        testbed = std::make_unique<VirtualPedalTestbed>();

        for (const auto& pedalOptions : options.pedals)
        {
            auto& pedal = testbed->addPedal (pedalOptions.device, false);
            pedal.setWavInfo (pedalOptions.wavInfo);

            if (pedalOptions.devInfo.has_value())
                pedal.setDevInfo (*pedalOptions.devInfo);

            for (const auto& [index, path] : pedalOptions.slotFiles)
            {
                if (! pedal.loadSlotFromFile (index, path))
                {
                    report ("cannot read the slot file " + path);
                    return 2;
                }
            }

            for (const auto& fault : pedalOptions.faults)
            {
                if (! HarnessControl::applyFault (pedal, fault, error))
                {
                    report ("bad --fault '" + fault + "': " + error);
                    return 2;
                }
            }

            // Plugged only now, so that a host first meets the pedal with its slots and faults in
            // place.
            if (! pedalOptions.startUnplugged)
                pedal.plug();

            // Must follow plug(), as it changes the node of a plugged pedal; one that starts
            // unplugged is passed over.
            if (pedalOptions.denyAccess && ! pedalOptions.startUnplugged && ::chmod ((testbed->getRootDir() + pedal.getDeviceNode()).c_str(), 0) != 0)
            {
                report ("cannot take the access away from " + pedal.getDeviceNode() + ": " + std::strerror (errno));
                return 1;
            }

            pedals.push_back (&pedal);
        }
    }
    catch (const std::exception& failure)
    {
        report (failure.what());
        return 1;
    }

    // Set by the control's callback, which can run on the channel's thread, and read by the main
    // loop; hence atomic.
    std::atomic<bool> quitRequested { false };
    auto writer = std::make_unique<HarnessRecordWriter> (pedals, options.receivedDir, options.verbose);
    HarnessControl control (
        pedals,
        [&quitRequested]
        {
            quitRequested = true;
        },
        [&writer]
        {
            return writer->makeStatus();
        });
    std::unique_ptr<ControlChannel> channel;

    if (! options.controlPath.empty())
    {
        channel = std::make_unique<ControlChannel> (options.controlPath, control);

        if (! channel->open (error))
        {
            report (error);
            return 1;
        }
    }

    pid_t child = -1;

    if (! options.program.empty())
    {
        child = startProgram (options.program, signals);

        if (child < 0)
            return 127;
    }
    else
    {
        report ("serving " + std::to_string (pedals.size()) + " pedal(s) under " + testbed->getRootDir() + " until 'quit'");
    }

    int exitCode = 0;
    bool terminationSent = false;

    for (;;)
    {
        // The 100 ms limit is for quitRequested, which raises no signal. On a timeout sigtimedwait
        // returns -1, which matches none of the signals tested below.
        const timespec tick { 0, 100 * 1000 * 1000 };
        const auto signal = sigtimedwait (&signals, nullptr, &tick);

        if (child > 0)
        {
            int waitStatus = 0;

            // Checked on every turn, whatever woke the loop, and before any kill, so that no
            // signal goes to a child already reaped.
            if (::waitpid (child, &waitStatus, WNOHANG) == child)
            {
                exitCode = toExitCode (waitStatus);
                break;
            }

            // Passes the signal on and keeps waiting: the program decides how to end, and its
            // status becomes the harness's.
            if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
                ::kill (child, signal);

            // The flag stays set after a quit, so terminationSent keeps SIGTERM from being
            // repeated on every tick.
            if (quitRequested && ! terminationSent)
            {
                ::kill (child, SIGTERM);
                terminationSent = true;
            }
        }
        else if (quitRequested || signal == SIGINT || signal == SIGTERM || signal == SIGHUP)
        {
            break;
        }
    }

    // The order matters. The channel's thread can call writer->makeStatus(), so it stops first;
    // the writer's destructor reads the pedals once more, so the testbed goes last.
    channel.reset();
    writer.reset();
    testbed.reset();
    return exitCode;
}
