/*
    Measures, against the virtual pedal, what keeps Wavelift quick to answer:

    - the data phase of an export and an import through the program's own path (LibUSBDevice and the
      exchange steps in the manager's transfer context, with the manager and its hot-plug thread
      running), next to the same path in the manager's hot-plug context and to a bare libusb loop, at
      4096 and 65536-byte blocks;
    - the longest time the message thread does not answer while the window starts, the pedal is
      plugged in and pulled out, a 50 MB phrase is exported and imported, and a pedal that never answers
      its WavInfo request starts with the window and is plugged in again;
    - the time from starting a process to the first frame of the program's window, next to a minimal
      JUCE window made the same way in the same program.

    Every figure is the median of several runs. The benchmark makes its own virtual bus, so it runs under
    umockdev's preload (it restarts itself under umockdev-wrapper when it is not), on an X display.

    Usage:
        wavelift_responsiveness_bench [--runs N] [--only data|stalls|paint]
        wavelift_responsiveness_bench --first-paint program|minimal     (one child: prints its first frame)
*/

#include "PedalBench.h"
#include "StallMonitor.h"
#include "app/LibUSB_ForZELKApplication.h"
#include "protocol/PedalExchange.h"
#include "ui/MainComponent.h"
#include "usb/LibUSBDevice.h"
#include "usb/ZelkLibUSBManager.h"

#include <pedal/VirtualPedalTestbed.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace
{
using PedalBench::median;
using PedalBench::nowMs;
using PedalBench::pumpUntil;

constexpr juce::uint16 pedalVendorId = 0x9002;
constexpr juce::uint16 pedalProductId = 0x0084;

std::vector<std::uint8_t> makeBytes (size_t numBytes)
{
    std::vector<std::uint8_t> bytes (numBytes);
    std::mt19937 generator (7);

    for (auto& byte : bytes)
        byte = (std::uint8_t) generator();

    return bytes;
}

void pumpFor (int milliseconds)
{
    const auto end = nowMs() + milliseconds;
    pumpUntil ([end]
               {
                   return nowMs() >= end;
               });
}

//==============================================================================
// The data phase.

enum class Direction
{
    toHost,
    fromHost
};

/** Writes a command and reads its reply on a raw handle, as the bare loop's preparation. */
bool rawCommand (libusb_device_handle* handle, const CommandPacket& packet)
{
    juce::uint8 bytes[CommandPacket::longSize] {};
    int moved = 0;

    if (libusb_bulk_transfer (handle, 0x01, bytes, packet.writeTo (bytes), &moved, 1000) != 0)
        return false;

    juce::uint8 reply[PedalExchange::replyBufferSize] {};
    return libusb_bulk_transfer (handle, 0x81, reply, (int) sizeof (reply), &moved, 1000) == 0;
}

/** The data phase with nothing but libusb_bulk_transfer in a loop, in a context of its own. */
double timeBareLoop (Direction direction, std::vector<std::uint8_t>& buffer, int blockSize)
{
    libusb_context* context = nullptr;

    if (libusb_init (&context) != 0)
        return -1.0;

    auto elapsed = -1.0;

    if (auto* handle = libusb_open_device_with_vid_pid (context, pedalVendorId, pedalProductId))
    {
        const auto length = (juce::uint32) buffer.size();

        if (libusb_claim_interface (handle, 0) == 0
            && rawCommand (handle, CommandPacket::makeShort (opDevInfo))
            && rawCommand (handle, CommandPacket::makeShort (opWavInfo))
            && rawCommand (handle, direction == Direction::toHost ? CommandPacket::makeLong (opReadWavData, 0, 0) : CommandPacket::makeLong (opSendWavData, 1, length)))
        {
            const auto start = nowMs();
            juce::uint32 done = 0;

            while (done < length)
            {
                const auto piece = (int) std::min<juce::uint32> ((juce::uint32) blockSize, length - done);
                int moved = 0;
                const auto result = libusb_bulk_transfer (handle,
                                                          direction == Direction::toHost ? 0x81 : 0x01,
                                                          buffer.data() + done,
                                                          piece,
                                                          &moved,
                                                          direction == Direction::toHost ? 1000 : 60000);

                if (result != 0 || moved == 0)
                    break;

                done += (juce::uint32) moved;
            }

            if (done == length)
                elapsed = nowMs() - start;
        }

        libusb_close (handle);
    }

    libusb_exit (context);
    return elapsed;
}

/** The data phase as the jobs run it: LibUSBDevice and the exchange steps, with the jobs' progress
    callback, in the given context. */
double timeProgramPath (libusb_context* context, Direction direction, std::vector<std::uint8_t>& buffer)
{
    LibUSBDevice pedal (context);

    if (! pedal.open (pedalVendorId, pedalProductId, 0xFF, 0xFF) || ! pedal.configure())
        return -1.0;

    pedal.selectEndpoint (0x01);
    pedal.selectEndpoint (0x81);

    const auto handshake = PedalExchange::runHandshake (pedal);

    if (! handshake.succeeded())
        return -1.0;

    const auto length = (juce::uint32) buffer.size();
    std::atomic<float> progress { 0.0f };
    const auto reportProgress = [&progress, length] (juce::uint32 bytesBefore, int)
    {
        progress = (float) ((double) bytesBefore * 100.0 / (double) length);
    };

    if (direction == Direction::toHost)
    {
        const auto request = PedalExchange::requestPhrase (pedal, 0);

        if (! request.succeeded() || request.dataLength != length)
            return -1.0;

        const auto start = nowMs();
        const auto received = PedalExchange::readPhraseData (pedal, buffer.data(), length, handshake.wavInfo.blockSize, reportProgress);
        return received.succeeded() ? nowMs() - start : -1.0;
    }

    PedalExchange::announcePhrase (pedal, 1, length);
    const auto start = nowMs();
    const auto sent = PedalExchange::sendPhraseData (pedal, buffer.data(), length, handshake.wavInfo.blockSize, reportProgress);
    return sent.succeeded() ? nowMs() - start : -1.0;
}

void runDataPhaseBench (VirtualPedalTestbed& bus, int runs)
{
    auto& pedal = bus.addPedal();

    // The program's situation: the manager lists the pedal and its thread waits for hot-plug events.
    auto* manager = juce::ZelkLibUSBManager::getInstance();
    manager->addDeviceFilter (pedalVendorId, pedalProductId);
    manager->getDeviceList();

    std::printf ("\nData phase, median of %d runs (ms; speed against the bare loop)\n\n", runs);
    std::printf ("| | bare libusb loop | the program (transfer context) | the same in the hot-plug context |\n");
    std::printf ("|---|---|---|---|\n");

    // A phrase for each block size that takes a few seconds to move, so that a moment's wait for a core
    // weighs the same at both.
    for (const auto& [blockSize, phraseMiB] : { std::pair<int, size_t> { 4096, 20 }, std::pair<int, size_t> { 65536, 160 } })
    {
        const auto phraseBytes = phraseMiB * 1024 * 1024;
        const auto phrase = makeBytes (phraseBytes);
        pedal.setSlot (0, phrase);

        PedalWavInfo info;
        info.blockSize = (std::uint32_t) blockSize;
        info.maxSamples = 100000000;
        pedal.setWavInfo (info);

        for (const auto direction : { Direction::toHost, Direction::fromHost })
        {
            std::vector<double> bare, program, hotPlug;
            std::vector<std::uint8_t> buffer (direction == Direction::toHost ? std::vector<std::uint8_t> (phraseBytes) : phrase);

            // The pedal's record of the transfers is emptied before each measurement, and the order turns
            // from run to run, so that no path is timed against a pedal slowed by what the one before left.
            const std::vector<std::function<void()>> paths {
                [&]
                {
                    bare.push_back (timeBareLoop (direction, buffer, blockSize));
                },
                [&]
                {
                    program.push_back (timeProgramPath (manager->getTransferContext(), direction, buffer));
                },
                [&]
                {
                    hotPlug.push_back (timeProgramPath (manager->getContext(), direction, buffer));
                }
            };

            for (int run = 0; run < runs; ++run)
            {
                for (size_t i = 0; i < paths.size(); ++i)
                {
                    pedal.clearRecord();
                    paths[(i + (size_t) run) % paths.size()]();
                }
            }

            const auto bareMs = median (bare);
            const auto describe = [bareMs] (double ms)
            {
                return juce::String (ms, 1) + " ms (" + juce::String (bareMs / ms, 2) + "x)";
            };

            std::printf ("| %s, %d-byte blocks, %d MiB | %.1f ms | %s | %s |\n",
                         direction == Direction::toHost ? "export" : "import",
                         blockSize,
                         (int) phraseMiB,
                         bareMs,
                         describe (median (program)).toRawUTF8(),
                         describe (median (hotPlug)).toRawUTF8());
            std::fflush (stdout);
        }
    }

    juce::ZelkLibUSBManager::deleteInstance();
    bus.removePedal (pedal);
}

//==============================================================================
// Message-thread stalls.

/** The main component with the jobs' start opened up, in a window on the display. */
class BenchComponent final : public MainComponent
{
public:
    bool startExport (const juce::File& destination) { return startJob (&MainComponent::runExportJob, 0, destination.getFullPathName()); }
    bool startImport (const juce::File& source) { return startJob (&MainComponent::runImportJob, 1, source.getFullPathName()); }
    juce::String getConnectionText() const { return connectionLabel->getText(); }
};

class BenchWindow final : public juce::DocumentWindow
{
public:
    BenchWindow()
        : DocumentWindow ("Wavelift bench", juce::Colours::lightgrey, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        component = new BenchComponent();
        setContentOwned (component, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    ~BenchWindow() override
    {
        // The component is deleted with the window; the manager goes first, as at the program's end.
        juce::ZelkLibUSBManager::deleteInstance();
    }

    void closeButtonPressed() override {}

    BenchComponent* component = nullptr;
};

size_t countUnansweredReads (const VirtualPedal& pedal)
{
    const auto record = pedal.getRecord (false);
    return (size_t) std::count_if (record.transfers.begin(), record.transfers.end(), [] (const PedalTransferRecord& transfer)
                                   {
                                       return transfer.endpoint == 0x81 && transfer.status != 0;
                                   });
}

bool writePhraseWav (const juce::File& file, size_t numBytes)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    juce::AudioBuffer<float> block (2, 44100);
    juce::Random random (3);

    for (auto frames = (juce::int64) (numBytes / 4); frames > 0; frames -= block.getNumSamples())
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (channel, i, random.nextFloat() * 0.5f - 0.25f);

        if (! writer->writeFromAudioSampleBuffer (block, 0, (int) std::min<juce::int64> (frames, block.getNumSamples())))
            return false;
    }

    return true;
}

void runStallBench (VirtualPedalTestbed& bus, int runs, const juce::File& workFolder)
{
    constexpr size_t phraseBytes = 50 * 1000 * 1000;
    constexpr int settleMs = 300;

    const auto importFile = workFolder.getChildFile ("import.wav");
    const auto exportFile = workFolder.getChildFile ("export.wav");

    if (! writePhraseWav (importFile, phraseBytes))
    {
        std::printf ("could not write %s\n", importFile.getFullPathName().toRawUTF8());
        return;
    }

    auto& pedal = bus.addPedal();
    PedalWavInfo info;
    info.maxSamples = 100000000;
    pedal.setWavInfo (info);
    pedal.setSlot (0, makeBytes (phraseBytes));

    const juce::StringArray cases { "start", "plug", "unplug", "export of 50 MB", "import of 50 MB", "silent pedal: start, unplug, plug", "pedal slow to give its name: start, unplug, plug" };
    std::vector<std::vector<double>> stalls ((size_t) cases.size());
    StallMonitor monitor;
    auto failures = 0;

    const auto measure = [&] (int caseIndex, const std::function<bool()>& action)
    {
        monitor.reset();

        if (! action())
            ++failures;

        pumpFor (settleMs);
        stalls[(size_t) caseIndex].push_back (monitor.getLongestMs());
    };

    for (int run = 0; run < runs; ++run)
    {
        std::unique_ptr<BenchWindow> window;

        const auto connected = [&window] (bool shouldBe)
        {
            return pumpUntil ([&window, shouldBe]
                              {
                                  return window->component->getConnectionText() == (shouldBe ? "Pedal is connected" : "Pedal is not connected");
                              });
        };

        measure (0, [&]
                 {
                     window = std::make_unique<BenchWindow>();
                     return connected (true);
                 });

        measure (2, [&]
                 {
                     pedal.unplug();
                     return connected (false);
                 });

        measure (1, [&]
                 {
                     pedal.plug();
                     return connected (true);
                 });

        measure (3, [&]
                 {
                     return window->component->startExport (exportFile) && pumpUntil ([&]
                                                                                      {
                                                                                          return ! window->component->isJobRunning();
                                                                                      });
                 });

        measure (4, [&]
                 {
                     return window->component->startImport (importFile) && pumpUntil ([&]
                                                                                      {
                                                                                          return ! window->component->isJobRunning();
                                                                                      });
                 });

        window.reset();
        pumpFor (100);

        pedal.setReplyFault (PedalCommandKind::wavInfo, { true });
        pedal.clearRecord();

        measure (5, [&]
                 {
                     window = std::make_unique<BenchWindow>();
                     auto answered = pumpUntil ([&]
                                                {
                                                    return countUnansweredReads (pedal) >= 1;
                                                });
                     pedal.unplug();
                     answered = answered && connected (false);
                     pedal.plug();
                     return answered && pumpUntil ([&]
                                                   {
                                                       return countUnansweredReads (pedal) >= 2;
                                                   });
                 });

        window.reset();
        pumpFor (100);
        pedal.clearFaults();

        // Each name string a quarter of a second late: listing the pedal takes over a second.
        pedal.setNameDelay (std::chrono::milliseconds (250));

        measure (6, [&]
                 {
                     window = std::make_unique<BenchWindow>();
                     auto done = connected (true);
                     pedal.unplug();
                     done = done && connected (false);
                     pedal.plug();
                     return done && connected (true);
                 });

        window.reset();
        pumpFor (100);
        pedal.clearFaults();

        // A box that a failed job raised would stay on screen into the next run.
        for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
                alert->exitModalState (0);

        pumpFor (10);
    }

    std::printf ("\nLongest message-thread stall, median of %d runs (ms)%s\n\n", runs, failures > 0 ? " (SOME CASES DID NOT COMPLETE)" : "");
    std::printf ("| case | longest stall |\n|---|---|\n");

    for (int i = 0; i < cases.size(); ++i)
        std::printf ("| %s | %.1f ms |\n", cases[i].toRawUTF8(), median (stalls[(size_t) i]));

    std::fflush (stdout);
    bus.removePedal (pedal);
    importFile.deleteFile();
    exportFile.deleteFile();
}

//==============================================================================
// First paint.

/** Sits on top of a window's content and notes when the window's first frame is drawn: it is painted
    last, after every other child. */
class FirstFrameProbe final : public juce::Component
{
public:
    FirstFrameProbe()
    {
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics&) override
    {
        if (paintedAt == 0.0)
            paintedAt = nowMs();
    }

    double paintedAt = 0.0;
};

class MinimalWindow final : public juce::DocumentWindow
{
public:
    MinimalWindow()
        : DocumentWindow ("Minimal", juce::Colours::lightgrey, DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        auto* content = new juce::Component();
        content->setSize (621, 385);
        setContentOwned (content, true);
        centreWithSize (getWidth(), getHeight());
        setResizable (false, false);
        setVisible (true);
    }

    void closeButtonPressed() override {}
};

/** One child: the program's start (its own initialise) or a minimal window, then waits for its first frame
    and prints the time. */
int runFirstPaintChild (bool program)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto initialisingAt = nowMs();
    std::unique_ptr<juce::JUCEApplication> application;
    std::unique_ptr<MinimalWindow> minimalWindow;

    if (program)
    {
        application = std::make_unique<LibUSB_ForZELKApplication>();
        application->initialise ({});
    }
    else
    {
        minimalWindow = std::make_unique<MinimalWindow>();
    }

    const auto madeAt = nowMs();
    auto* window = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (0));

    if (window == nullptr || window->getContentComponent() == nullptr)
        return 1;

    auto* content = window->getContentComponent();
    FirstFrameProbe probe;
    probe.setBounds (content->getLocalBounds());
    content->addAndMakeVisible (probe);

    const auto painted = pumpUntil ([&probe]
                                    {
                                        return probe.paintedAt > 0.0;
                                    },
                                    10000);

    std::printf ("initialising %.3f\nmade %.3f\npainted %.3f\n", initialisingAt, madeAt, probe.paintedAt);
    std::fflush (stdout);
    content->removeChildComponent (&probe);

    if (application != nullptr)
        application->shutdown();

    application.reset();
    minimalWindow.reset();
    return painted ? 0 : 1;
}

/** The times of one start, from the start of the process: JUCE ready, the window made, its first frame. */
struct StartTimes
{
    double initialising = -1.0, made = -1.0, painted = -1.0;
};

StartTimes timeFirstPaint (const juce::String& variant)
{
    juce::ChildProcess child;
    const auto start = nowMs();

    if (! child.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--first-paint", variant }))
        return {};

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);

    const auto read = [&output, start] (const juce::String& name)
    {
        const auto line = output.fromFirstOccurrenceOf (name + " ", false, false).upToFirstOccurrenceOf ("\n", false, false);
        return line.isEmpty() ? -1.0 : line.getDoubleValue() - start;
    };

    return { read ("initialising"), read ("made"), read ("painted") };
}

void runFirstPaintBench (VirtualPedalTestbed& bus, int runs)
{
    // The program finds a pedal at start, as it usually does.
    auto& pedal = bus.addPedal();
    std::vector<StartTimes> program, minimal;

    for (int run = 0; run < runs; ++run)
    {
        minimal.push_back (timeFirstPaint ("minimal"));
        program.push_back (timeFirstPaint ("program"));
    }

    const auto medianOf = [] (const std::vector<StartTimes>& starts, double StartTimes::*field)
    {
        std::vector<double> values;

        for (const auto& times : starts)
            values.push_back (times.*field);

        return median (values);
    };

    const auto minimalMs = medianOf (minimal, &StartTimes::painted);

    std::printf ("\nTime from starting a process to its window's first frame, median of %d runs (ms)\n\n", runs);
    std::printf ("| | JUCE ready | window made | first frame | against the minimal window |\n|---|---|---|---|---|\n");

    for (const auto& [name, starts] : { std::make_pair ("minimal JUCE window", &minimal), std::make_pair ("Wavelift", &program) })
    {
        const auto paintedMs = medianOf (*starts, &StartTimes::painted);
        std::printf ("| %s | %.1f ms | %.1f ms | %.1f ms | %.2fx |\n",
                     name,
                     medianOf (*starts, &StartTimes::initialising),
                     medianOf (*starts, &StartTimes::made),
                     paintedMs,
                     paintedMs / minimalMs);
    }

    std::fflush (stdout);
    bus.removePedal (pedal);
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    const juce::StringArray arguments (argv + 1, argc - 1);

    // Without an application factory JUCE keeps Xlib's default error handler, which ends the process on
    // a harmless BadAtom from an X server with no window manager.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    {
        return nullptr;
    };

    if (arguments[0] == "--first-paint")
        return runFirstPaintChild (arguments[1] == "program");

    if (! VirtualPedalTestbed::isPreloadActive())
        return PedalBench::restartUnderPreload (argc, argv);

    auto runs = 5;
    juce::StringArray parts { "data", "stalls", "paint" };

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--runs" && i + 1 < arguments.size())
            runs = juce::jmax (1, arguments[++i].getIntValue());
        else if (arguments[i] == "--only" && i + 1 < arguments.size())
            parts = juce::StringArray { arguments[++i] };
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("an X display is needed: run it under xvfb-run -a\n");
        return 1;
    }

    // Made before the first libusb context, which must find the virtual bus when it starts.
    VirtualPedalTestbed bus;
    juce::ScopedJuceInitialiser_GUI gui;

    const auto workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("wavelift-responsiveness-bench", {}, false);
    workFolder.createDirectory();

    if (parts.contains ("data"))
        runDataPhaseBench (bus, runs);

    if (parts.contains ("stalls"))
        runStallBench (bus, runs, workFolder);

    if (parts.contains ("paint"))
        runFirstPaintBench (bus, runs * 2 + 1);

    workFolder.deleteRecursively();
    return 0;
}
