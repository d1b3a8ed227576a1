/*
    How long the programs take to start, each against the least a program of its kind does:
    wavelift-cli --version and list against a bare libusb program that lists the USB devices, and the first
    paint of Wavelift's window against that of a bare JUCE window of the same size. The two commands of a
    pair take turns, run by run, so that a change in the machine's load falls on both; the figures are
    medians, and the ratio is the median of the ratios of the pairs. See README.md.
*/
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Arguments = std::vector<std::string>;

pid_t spawnQuietly (const Arguments& arguments)
{
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    return pid;
}

double seconds (Clock::time_point since)
{
    return std::chrono::duration<double> (Clock::now() - since).count();
}

/** From the start of the program to its end; negative when it could not run or failed. */
double secondsToExit (const Arguments& arguments)
{
    const auto started = Clock::now();
    const auto pid = spawnQuietly (arguments);
    int status = 0;

    if (pid < 0 || waitpid (pid, &status, 0) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;

    return seconds (started);
}

void stop (pid_t pid)
{
    kill (pid, SIGTERM);

    for (int i = 0; i < 300; ++i)
    {
        if (waitpid (pid, nullptr, WNOHANG) == pid)
            return;

        usleep (10000);
    }

    kill (pid, SIGKILL);
    waitpid (pid, nullptr, 0);
}

/** From the start of the program to the moment when the rectangles drawn into a window of its, since that
    window was mapped, cover as much as the whole window: its first paint. The X server reports every
    rectangle drawn through the Damage extension, for which every window created at the top level is
    watched from its creation on. Negative when nothing was painted in full within ten seconds. */
double secondsToFirstPaint (Display* display, int damageEventBase, const Arguments& arguments)
{
    const auto root = DefaultRootWindow (display);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, True);

    const auto started = Clock::now();
    const auto pid = spawnQuietly (arguments);

    if (pid < 0)
        return -1.0;

    std::vector<Damage> damages;
    std::set<Window> mapped;
    std::map<Window, long> paintedArea;
    double painted = -1.0;

    while (painted < 0.0 && seconds (started) < 10.0)
    {
        if (XPending (display) == 0)
        {
            pollfd connection { ConnectionNumber (display), POLLIN, 0 };
            poll (&connection, 1, 10);
            continue;
        }

        XEvent event;
        XNextEvent (display, &event);

        if (event.type == CreateNotify)
        {
            // A window for input only has no contents to watch; one that is gone already needs no watching.
            XWindowAttributes attributes;

            if (XGetWindowAttributes (display, event.xcreatewindow.window, &attributes) != 0 && attributes.c_class == InputOutput)
                damages.push_back (XDamageCreate (display, event.xcreatewindow.window, XDamageReportRawRectangles));
        }
        else if (event.type == MapNotify)
            mapped.insert (event.xmap.window);
        else if (event.type == damageEventBase + XDamageNotify)
        {
            // Painted once the rectangles drawn since the window was mapped cover as much as the window.
            const auto& notify = reinterpret_cast<const XDamageNotifyEvent&> (event);

            if (mapped.count (notify.drawable) != 0)
            {
                auto& area = paintedArea[notify.drawable];
                area += (long) notify.area.width * notify.area.height;

                if (area >= (long) notify.geometry.width * notify.geometry.height)
                    painted = seconds (started);
            }
        }
    }

    stop (pid);

    for (auto damage : damages)
        XDamageDestroy (display, damage);

    XSelectInput (display, root, NoEventMask);
    XSync (display, True);
    return painted;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

template <typename Measure>
bool comparePair (const char* name, const Arguments& program, const Arguments& reference, int runs, Measure measure)
{
    std::vector<double> programTimes, referenceTimes, ratios;

    // One run of each first, not counted: it brings their files into the page cache.
    measure (program);
    measure (reference);

    for (int run = 0; run < runs; ++run)
    {
        const auto programTime = measure (program);
        const auto referenceTime = measure (reference);

        if (programTime < 0.0 || referenceTime <= 0.0)
        {
            std::fprintf (stderr, "%s: a run failed\n", name);
            return false;
        }

        programTimes.push_back (programTime);
        referenceTimes.push_back (referenceTime);
        ratios.push_back (programTime / referenceTime);
    }

    std::printf ("| %s | %.1f ms | %.1f ms | %.2f |\n", name, 1000.0 * median (programTimes), 1000.0 * median (referenceTimes), median (ratios));
    return true;
}

const char* value (int argc, char** argv, const char* option)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], option) == 0)
            return argv[i + 1];

    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    const auto* cli = value (argc, argv, "--cli");
    const auto* window = value (argc, argv, "--window");
    const auto* bareUsb = value (argc, argv, "--bare-usb");
    const auto* bareWindow = value (argc, argv, "--bare-window");
    const auto* runsText = value (argc, argv, "--runs");
    const auto runs = runsText != nullptr ? std::max (1, std::atoi (runsText)) : 11;

    if (cli == nullptr || window == nullptr || bareUsb == nullptr || bareWindow == nullptr)
    {
        std::fprintf (stderr, "usage: %s --cli WAVELIFT-CLI --window WAVELIFT --bare-usb BARE-USB-LIST --bare-window BARE-WINDOW [--runs N]\n", argv[0]);
        return 2;
    }

    // A window of the program's may go before it is watched: such an error is no failure of the benchmark.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
                      {
                          return 0;
                      });
    auto* display = XOpenDisplay (nullptr);
    int damageEventBase = 0, damageErrorBase = 0;

    if (display == nullptr || ! XDamageQueryExtension (display, &damageEventBase, &damageErrorBase))
    {
        std::fprintf (stderr, "the first paint needs an X server with the Damage extension (DISPLAY)\n");
        return 2;
    }

    std::printf ("| start-up (median of %d) | Wavelift | reference | ratio |\n|---|---|---|---|\n", runs);
    auto ok = comparePair ("wavelift-cli --version / bare libusb list", { cli, "--version" }, { bareUsb }, runs, secondsToExit);
    ok = comparePair ("wavelift-cli list / bare libusb list", { cli, "list" }, { bareUsb }, runs, secondsToExit) && ok;
    ok = comparePair ("first paint of the window / bare JUCE window", { window }, { bareWindow }, runs, [&] (const Arguments& arguments)
                      {
                          return secondsToFirstPaint (display, damageEventBase, arguments);
                      })
         && ok;

    XCloseDisplay (display);
    return ok ? 0 : 1;
}
