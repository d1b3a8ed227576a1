/*
 * Runs parec as a child process that writes raw samples to a file, then turns that file into
 * integer frames once the child has ended. The process id is the state that start, stop and the
 * destructor share: it is above 0 only while there is a child to end. A caller runs start, plays
 * something, then calls stop, which reads the file.
 */
#include "MonitorRecording.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

MonitorRecording::MonitorRecording (const juce::File& rawFile)
    : file (rawFile)
{
}

MonitorRecording::~MonitorRecording()
{
    if (recorderPid > 0)
        stop();
}

bool MonitorRecording::start()
{
    const auto monitor = juce::SystemStats::getEnvironmentVariable ("WAVELIFT_TEST_AUDIO_MONITOR", {});

    if (monitor.isEmpty())
    {
        error = "No test audio output: run under tests/audio/with-test-audio.sh, as CTest does";
        return false;
    }

    const juce::StringArray arguments { "parec", "--latency-msec=20", "-d", monitor, "--rate=44100", "--channels=2", "--format=float32le", "--raw", file.getFullPathName() };
    std::vector<std::string> argumentStrings;
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argumentStrings.push_back (argument.toStdString());

    // The pointers are taken only after argumentStrings has stopped growing, because growth could
    // move the strings and leave argv dangling.
    for (auto& argument : argumentStrings)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    if (posix_spawnp (&recorderPid, "parec", nullptr, nullptr, argv.data(), environ) != 0)
    {
        recorderPid = -1;
        error = "parec could not be started";
        return false;
    }

    return true;
}

std::vector<std::array<int, 2>> MonitorRecording::stop()
{
    if (recorderPid > 0)
    {
        ::kill (recorderPid, SIGTERM);
        // Waiting reaps the child and makes sure it has finished writing before the file is
        // loaded.
        int status = 0;
        ::waitpid (recorderPid, &status, 0);
        recorderPid = -1;
    }

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);

    // A frame is two 4-byte floats. The division drops a partial frame at the end: 20 bytes give 2
    // frames.
    std::vector<std::array<int, 2>> frames (bytes.getSize() / 8);
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    // A sample that is no whole 16-bit step comes back as one beyond the range, so it never matches.
    for (size_t frame = 0; frame < frames.size(); ++frame)
    {
        for (size_t channel = 0; channel < 2; ++channel)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (data + frame * 8 + channel * 4);
            float sample;
            std::memcpy (&sample, &bits, sizeof (sample));
            const auto steps = sample * 32768.0f;
            // 0.5 becomes 16384, a whole step; 0.00001 becomes about 0.33 and is marked with 1 <<
            // 20.
            frames[frame][channel] = steps == std::round (steps) ? (int) steps : 1 << 20;
        }
    }

    return frames;
}
