/*
    Measures playback through the system's audio output (PhrasePlayer), on the private PulseAudio of the
    playback tests, recorded from its null sink's monitor:

    - the time from asking for a read slot's phrase (its WAV file, as the library keeps it) to the audio
      thread handing its first block to the device, plus the output latency the device reports; for a
      phrase not yet decoded and for one decoded before;
    - the longest time the message thread does not answer while phrases start, loop and stop, next to
      the same measurement with nothing playing;
    - whether a 60 s phrase comes back whole, every frame in place, while the other slot of the virtual
      pedal is exported again and again as it plays.

    Runs under tests/audio/with-test-audio.sh and umockdev's preload (for the virtual pedal):
        tests/audio/with-test-audio.sh umockdev-wrapper wavelift_playback_bench [--runs N] [--only start|stalls|dropout]
*/

#include "audio/MonitorRecording.h"
#include "audio/NoisePhrase.h"
#include "audio/PhrasePlayer.h"
#include "pedal/VirtualPedalTestbed.h"
#include "transfer/PhraseTransfer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace
{
constexpr int sampleRate = MonitorRecording::sampleRate;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

juce::MemoryBlock makeNoiseWav (int numFrames, juce::int64 seed, std::vector<NoisePhrase::Frame>& frames)
{
    NoisePhrase phrase (numFrames, seed);
    frames = phrase.frames;
    return phrase.toWavBytes();
}

void pump (double milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) milliseconds);
}

/** Notes the longest gap between its ticks, which the message thread runs every millisecond. */
class StallMeter final : private juce::Timer
{
public:
    StallMeter()
    {
        startTimer (1);
    }

    ~StallMeter() override
    {
        stopTimer();
    }

    double getLongest() const noexcept { return longest; }

private:
    void timerCallback() override
    {
        const auto now = nowMs();
        longest = std::max (longest, now - last);
        last = now;
    }

    double last = nowMs(), longest = 0.0;
};

/** The longest time the message thread did not answer while body ran (body pumps the loop itself). */
double longestStall (const std::function<void()>& body)
{
    StallMeter meter;
    body();
    return meter.getLongest();
}

void measureStart (PhrasePlayer& player, int runs, const juce::File& folder)
{
    auto* device = player.getDeviceManager().getCurrentAudioDevice();
    const auto latencyMs = 1000.0 * (device->getOutputLatencyInSamples() + device->getCurrentBufferSizeSamples()) / device->getCurrentSampleRate();
    std::vector<double> fresh, again;
    std::vector<NoisePhrase::Frame> frames;

    for (int run = 0; run < runs; ++run)
    {
        // A new file each run, so that nothing of it is decoded yet: a slot read, never played.
        const auto file = folder.getChildFile ("slot-" + juce::String (run) + ".wav");
        const auto bytes = makeNoiseWav (60 * sampleRate, run, frames);
        file.replaceWithData (bytes.getData(), bytes.getSize());

        for (auto* figures : { &fresh, &again })
        {
            player.stop();
            pump (100);
            const auto asked = nowMs();
            player.playFile (file, false);

            while (player.getPlayPosition() == 0 && nowMs() - asked < 5000)
                pump (1);

            figures->push_back (nowMs() - asked + latencyMs);
        }
    }

    player.stop();
    std::printf ("Start, a read slot of 60 s (median of %d, output latency %.1f ms included):\n", runs, latencyMs);
    std::printf ("  not yet decoded  %7.1f ms   (worst %.1f ms)\n", median (fresh), *std::max_element (fresh.begin(), fresh.end()));
    std::printf ("  decoded before   %7.1f ms   (worst %.1f ms)\n", median (again), *std::max_element (again.begin(), again.end()));
}

void measureStalls (PhrasePlayer& player, int runs, const juce::File& folder)
{
    std::vector<NoisePhrase::Frame> frames;
    juce::Array<juce::File> files;

    for (int i = 0; i < 3; ++i)
    {
        files.add (folder.getChildFile ("stall-" + juce::String (i) + ".wav"));
        const auto bytes = makeNoiseWav (60 * sampleRate, 100 + i, frames);
        files.getLast().replaceWithData (bytes.getData(), bytes.getSize());
    }

    std::vector<double> idle, playing;

    for (int run = 0; run < runs; ++run)
    {
        idle.push_back (longestStall ([]
                                      {
                                          pump (3000);
                                      }));
        playing.push_back (longestStall ([&]
                                         {
                                             for (int i = 0; i < 12; ++i)
                                             {
                                                 player.playFile (files[i % files.size()], i % 2 == 0);
                                                 pump (150);
                                                 player.setLooping (i % 2 != 0);
                                                 pump (100);

                                                 if (i % 3 == 2)
                                                     player.stop();
                                             }

                                             player.stop();
                                         }));
    }

    std::printf ("Longest stall of the message thread (median of %d runs of 3 s):\n", runs);
    std::printf ("  nothing playing                  %6.1f ms\n", median (idle));
    std::printf ("  60 s phrases started, looped and stopped %6.1f ms\n", median (playing));
}

int measureDropout (PhrasePlayer& player, const juce::File& folder)
{
    std::unique_ptr<VirtualPedalTestbed> testbed;

    try
    {
        testbed = std::make_unique<VirtualPedalTestbed>();
    }
    catch (const std::exception& error)
    {
        std::fprintf (stderr, "The virtual pedal needs umockdev's preload: %s\n", error.what());
        return 2;
    }

    std::vector<NoisePhrase::Frame> other;
    const NoisePhrase played (60 * sampleRate, 7);
    const auto phraseBytes = played.toWavBytes();
    const auto otherBytes = makeNoiseWav (60 * sampleRate, 8, other);
    auto& pedal = testbed->addPedal();
    pedal.setSlot (1, std::vector<std::uint8_t> ((const std::uint8_t*) otherBytes.getData(), (const std::uint8_t*) otherBytes.getData() + otherBytes.getSize()));

    const auto phraseFile = folder.getChildFile ("slot-00.wav");
    phraseFile.replaceWithData (phraseBytes.getData(), phraseBytes.getSize());

    libusb_context* context = nullptr;
    libusb_init (&context);
    PhraseTransfer::Pedal target;
    target.context = context;
    target.device.vendorId = 0x9002;
    target.device.productId = 0x0084;
    target.device.busNumber = 1;
    target.device.deviceAddress = 5;

    MonitorRecording recording (folder.getChildFile ("monitor.raw"));

    if (! recording.start())
    {
        std::fprintf (stderr, "%s\n", recording.getError().toRawUTF8());
        return 2;
    }

    pump (300);
    player.playFile (phraseFile, false);

    std::atomic<bool> keepExporting { true };
    std::atomic<int> exports { 0 }, failedExports { 0 };
    std::thread exporter ([&]
                          {
                              while (keepExporting)
                              {
                                  TransferReport report;
                                  const auto outcome = PhraseTransfer::exportPhrase (target, 1, folder.getChildFile ("slot-01.wav"), report);
                                  ++(outcome.succeeded() ? exports : failedExports);
                              }
                          });

    const auto started = nowMs();

    while (player.isPlaying() && nowMs() - started < 90000)
        pump (50);

    keepExporting = false;
    exporter.join();
    pump (300);
    const auto recorded = recording.stop();
    libusb_exit (context);

    const auto framesInPlace = played.countFramesInPlace (recorded, NoisePhrase::findStart (recorded), false);

    std::printf ("A 60 s phrase played while slot 1 was exported %d times (%d failed):\n", exports.load(), failedExports.load());
    std::printf ("  %zu of %zu frames came back in place%s\n",
                 framesInPlace,
                 played.frames.size(),
                 framesInPlace == played.frames.size() ? ", no dropout" : ": the first difference is a dropout or a changed frame");
    return framesInPlace == played.frames.size() && failedExports == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 5;
    juce::String only;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--runs") == 0)
            runs = std::max (1, std::atoi (argv[i + 1]));
        else if (std::strcmp (argv[i], "--only") == 0)
            only = argv[i + 1];
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto opened = nowMs();
    PhrasePlayer player;
    const auto openMs = nowMs() - opened;

    if (! player.isAvailable())
    {
        std::fprintf (stderr, "%s\n", player.getUnavailableReason().toRawUTF8());
        return 2;
    }

    auto* device = player.getDeviceManager().getCurrentAudioDevice();
    std::printf ("Output: %s, %.0f Hz, %d frames a block; opened in %.1f ms (once, on the message thread)\n",
                 device->getName().toRawUTF8(),
                 device->getCurrentSampleRate(),
                 device->getCurrentBufferSizeSamples(),
                 openMs);

    const auto folder = juce::File::createTempFile ("wavelift-playback-bench");
    folder.createDirectory();
    int status = 0;

    if (only.isEmpty() || only == "start")
        measureStart (player, runs, folder);

    if (only.isEmpty() || only == "stalls")
        measureStalls (player, runs, folder);

    if (only.isEmpty() || only == "dropout")
        status = measureDropout (player, folder);

    folder.deleteRecursively();
    return status;
}
