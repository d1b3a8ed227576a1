/*
    Measures the library window against a virtual pedal whose 8 slots each hold a full 60 s phrase
    (44.1 kHz, 16-bit stereo: 10.09 MB each):

    - the read-all rate: the window's Read all slots, from the command to the last row, next to a bare
      libusb loop that reads the same 8 phrases with nothing but libusb_bulk_transfer;
    - the longest time the message thread does not answer while the window reads all slots and draws
      their rows and strips (a thread posts to it every 2 ms and notes how long each post waited);
    - the process's resident memory with the window open and connected, and after reading the 8 slots
      (the pedal's own 80 MB of phrases live in this process too, in both figures).

    Every figure is the median of several runs. The benchmark makes its own virtual bus, so it runs under
    umockdev's preload (it restarts itself under umockdev-wrapper when it is not), on an X display.

    Usage:
        wavelift_library_bench [--runs N]
*/

#include "PedalBench.h"
#include "StallMonitor.h"
#include "library/LibraryComponent.h"
#include "protocol/CommandPacket.h"
#include "protocol/PedalExchange.h"
#include "protocol/ReadDataReply.h"

#include <pedal/VirtualPedalTestbed.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <unistd.h>

namespace
{
using PedalBench::median;
using PedalBench::nowMs;
using PedalBench::pumpUntil;

constexpr juce::uint16 pedalVendorId = 0x9002;
constexpr juce::uint16 pedalProductId = 0x0084;
constexpr juce::uint32 numSlots = 8;
constexpr int framesPerSlot = 44100 * 60;

// How long the window may take to connect and to read all 8 slots.
constexpr int jobLimitMs = 120000;

/** The resident set of this process, in megabytes. */
double getResidentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    return 0.0;
}

/** A full slot: a 60 s stereo sine with some noise, so that its strip has something to draw. */
std::vector<std::uint8_t> makeFullPhrase (int seed)
{
    juce::MemoryBlock block;
    juce::WavAudioFormat wav;

    // The writer owns the stream, which writes into the block, and finishes the header when it goes.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (block, false), 44100, 2, 16, {}, 0));
    juce::AudioBuffer<float> buffer (2, 44100);
    std::mt19937 generator ((unsigned) seed);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);

    for (int second = 0; second < 60; ++second)
    {
        for (int frame = 0; frame < buffer.getNumSamples(); ++frame)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, frame, 0.5f * std::sin ((float) (second * 44100 + frame) * 0.01f * (float) (seed + 1)) + noise (generator));

        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    writer.reset();
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (data, data + block.getSize());
}

bool rawCommand (libusb_device_handle* handle, const CommandPacket& packet, juce::uint8* reply, int& replyLength)
{
    juce::uint8 bytes[CommandPacket::longSize] {};
    int moved = 0;

    if (libusb_bulk_transfer (handle, 0x01, bytes, packet.writeTo (bytes), &moved, 1000) != 0)
        return false;

    return libusb_bulk_transfer (handle, 0x81, reply, PedalExchange::replyBufferSize, &replyLength, 1000) == 0;
}

/** Reads every slot with nothing but libusb_bulk_transfer in a loop, each on a fresh opening as the
    library's reading does; gives the time in milliseconds, or a negative value when it failed. */
double timeBareReadAll (int blockSize)
{
    libusb_context* context = nullptr;

    if (libusb_init (&context) != 0)
        return -1.0;

    std::vector<juce::uint8> buffer ((size_t) blockSize);
    const auto start = nowMs();
    auto ok = true;

    for (juce::uint32 slot = 0; slot < numSlots && ok; ++slot)
    {
        auto* handle = libusb_open_device_with_vid_pid (context, pedalVendorId, pedalProductId);
        ok = handle != nullptr && libusb_claim_interface (handle, 0) == 0;

        juce::uint8 reply[PedalExchange::replyBufferSize] {};
        auto replyLength = 0;
        ok = ok && rawCommand (handle, CommandPacket::makeShort (opDevInfo), reply, replyLength)
             && rawCommand (handle, CommandPacket::makeShort (opWavInfo), reply, replyLength)
             && rawCommand (handle, CommandPacket::makeLong (opReadWavData, slot, 0), reply, replyLength)
             && replyLength >= ReadDataReply::wireSize;

        const auto length = ok ? ReadDataReply::fromBytes (reply).dataLength : 0u;
        juce::uint32 done = 0;

        while (ok && done < length)
        {
            auto moved = 0;
            const auto piece = (int) std::min<juce::uint32> ((juce::uint32) blockSize, length - done);
            ok = libusb_bulk_transfer (handle, 0x81, buffer.data(), piece, &moved, 1000) == 0 && moved > 0;
            done += (juce::uint32) moved;
        }

        if (handle != nullptr)
            libusb_close (handle);
    }

    const auto elapsed = nowMs() - start;
    libusb_exit (context);
    return ok ? elapsed : -1.0;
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

    if (! VirtualPedalTestbed::isPreloadActive())
        return PedalBench::restartUnderPreload (argc, argv);

    auto runs = 5;

    for (int i = 0; i < arguments.size(); ++i)
        if (arguments[i] == "--runs" && i + 1 < arguments.size())
            runs = juce::jmax (1, arguments[++i].getIntValue());

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::printf ("an X display is needed: run it under xvfb-run -a\n");
        return 1;
    }

    // The snapshots and the cached phrases go to folders of the benchmark's own.
    const auto workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("wavelift-library-bench", {}, false);
    workFolder.createDirectory();
    ::setenv ("XDG_CACHE_HOME", workFolder.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_DATA_HOME", workFolder.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

    VirtualPedalTestbed bus;
    juce::ScopedJuceInitialiser_GUI gui;

    auto& pedal = bus.addPedal();
    PedalWavInfo info;
    info.maxSamples = (std::uint32_t) framesPerSlot * 2;
    pedal.setWavInfo (info);
    auto totalBytes = 0.0;

    for (juce::uint32 slot = 0; slot < numSlots; ++slot)
    {
        auto phrase = makeFullPhrase ((int) slot);
        totalBytes += (double) phrase.size();
        pedal.setSlot (slot, std::move (phrase));
    }

    std::vector<double> bareRates, libraryRates, stalls, idleMemory, readMemory;
    juce::PropertiesFile settings (workFolder.getChildFile ("bench.settings"), juce::PropertiesFile::Options());
    StallMonitor monitor;

    for (int run = 0; run < runs; ++run)
    {
        if (const auto bareMs = timeBareReadAll ((int) info.blockSize); bareMs > 0.0)
            bareRates.push_back (totalBytes / 1.0e6 / (bareMs / 1000.0));

        auto library = std::make_unique<LibraryComponent> (settings);
        library->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        library->setVisible (true);

        if (! pumpUntil ([&]
                         {
                             return library->isCommandAvailable (LibraryComponent::Command::readAll);
                         },
                         jobLimitMs))
        {
            std::printf ("the library did not connect\n");
            return 1;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        idleMemory.push_back (getResidentMegabytes());

        monitor.reset();
        const auto start = nowMs();
        library->invokeCommand (LibraryComponent::Command::readAll);
        pumpUntil ([&]
                   {
                       return ! library->isJobRunning();
                   },
                   jobLimitMs);
        const auto elapsed = nowMs() - start;

        // The last rows and strips are drawn after the job's end.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        stalls.push_back (monitor.getLongestMs());
        libraryRates.push_back (totalBytes / 1.0e6 / (elapsed / 1000.0));
        readMemory.push_back (getResidentMegabytes());

        library.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    const auto bare = median (bareRates);
    const auto read = median (libraryRates);
    std::printf ("8 slots of 60 s (%.1f MB), median of %d runs\n", totalBytes / 1.0e6, runs);
    std::printf ("read-all rate: library %.1f MB/s, bare libusb loop %.1f MB/s (ratio %.3f)\n", read, bare, bare > 0.0 ? read / bare : 0.0);
    std::printf ("longest message-thread stall while reading and drawing: %.1f ms\n", median (stalls));
    std::printf ("resident memory: %.1f MB connected, %.1f MB after reading (%.1f MB more)\n",
                 median (idleMemory),
                 median (readMemory),
                 median (readMemory) - median (idleMemory));

    juce::ZelkLibUSBManager::deleteInstance();
    workFolder.deleteRecursively();
    return 0;
}
