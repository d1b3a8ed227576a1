/*
    Measures how long the import's conversion takes and how much memory it needs, next to sox and ffmpeg
    on the same files when they are installed.

    A test signal of 44.1 kHz stereo is written as WAV, FLAC and Ogg Vorbis with JUCE's writers, and as MP3
    with lame when it is installed, once one minute long and once five minutes long. Each file is then
    converted into a 48 kHz, 16-bit stereo WAV file, the pedal format of the benchmark, by each tool in a
    child process of its own, so that the child's peak resident memory can be read from the kernel.
    The best of a few runs is reported.

    Usage:
        wavelift_conversion_bench [--runs N] [--keep] [work-folder]
        wavelift_conversion_bench --convert INPUT OUTPUT      (one conversion: what the benchmark times)
        wavelift_conversion_bench --idle                      (starts and ends: the memory of doing nothing)
*/

#include "transfer/AudioFileConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr double inputRate = 44100.0;
constexpr float pedalRate = 48000.0f;
constexpr int pedalBits = 16;
constexpr int pedalChannels = 2;

//==============================================================================
/** A few tones that drift against each other, a slow tremolo and a little noise: something a codec has
    to work for, unlike a single sine. */
bool writeSignal (const juce::File& file, juce::AudioFormat& format, int seconds, int qualityOptionIndex)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), inputRate, 2, 16, {}, qualityOptionIndex));

    if (writer == nullptr)
        return false;

    stream.release();

    constexpr int blockSize = 8192;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1234);
    const auto numSamples = (juce::int64) seconds * (juce::int64) inputRate;
    const auto twoPi = juce::MathConstants<double>::twoPi;

    for (juce::int64 start = 0; start < numSamples; start += blockSize)
    {
        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, numSamples - start);

        for (int i = 0; i < numThisTime; ++i)
        {
            const auto t = (double) (start + i) / inputRate;
            const auto tremolo = 0.6 + 0.4 * std::sin (twoPi * 0.25 * t);
            const auto tones = 0.30 * std::sin (twoPi * 220.0 * t) + 0.15 * std::sin (twoPi * 330.7 * t)
                               + 0.08 * std::sin (twoPi * 1760.0 * t + std::sin (twoPi * 3.0 * t));
            const auto noise = 0.02 * (random.nextDouble() * 2.0 - 1.0);

            block.setSample (0, i, (float) (tremolo * tones + noise));
            block.setSample (1, i, (float) (tremolo * tones * 0.8 - noise + 0.1 * std::sin (twoPi * 440.0 * t)));
        }

        if (! writer->writeFromAudioSampleBuffer (block, 0, numThisTime))
            return false;
    }

    return true;
}

//==============================================================================
struct Measurement
{
    bool succeeded = false;
    double seconds = 0.0;
    long peakKilobytes = 0;
};

/** Runs a program and waits for it; its own resource use tells its peak memory. */
Measurement runChild (const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));

    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    Measurement measurement;
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;

    if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        struct rusage usage
        {
        };

        if (::wait4 (pid, &status, 0, &usage) == pid)
        {
            measurement.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
            measurement.succeeded = WIFEXITED (status) && WEXITSTATUS (status) == 0;
            measurement.peakKilobytes = usage.ru_maxrss;
        }
    }

    posix_spawn_file_actions_destroy (&actions);
    return measurement;
}

/** The best time and the largest peak of a few runs. */
Measurement measure (const std::vector<std::string>& arguments, int runs)
{
    Measurement best;
    best.seconds = 1.0e9;

    for (int run = 0; run < runs; ++run)
    {
        const auto result = runChild (arguments);

        if (! result.succeeded)
            return result;

        best.succeeded = true;
        best.seconds = juce::jmin (best.seconds, result.seconds);
        best.peakKilobytes = juce::jmax (best.peakKilobytes, result.peakKilobytes);
    }

    return best;
}

bool isOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File (folder).getChildFile (program).existsAsFile())
            return true;

    return false;
}

juce::String formatRow (const juce::String& input, int seconds, const juce::String& tool, const Measurement& m, int signalSeconds)
{
    if (! m.succeeded)
        return input.paddedRight (' ', 6) + juce::String (seconds).paddedLeft (' ', 5) + " s  " + tool.paddedRight (' ', 9) + "failed";

    return input.paddedRight (' ', 6) + juce::String (seconds).paddedLeft (' ', 5) + " s  " + tool.paddedRight (' ', 9)
           + juce::String (m.seconds, 3).paddedLeft (' ', 8) + " s" + juce::String (juce::roundToInt ((double) signalSeconds / m.seconds)).paddedLeft (' ', 9) + "x"
           + juce::String ((double) m.peakKilobytes / 1024.0, 1).paddedLeft (' ', 10) + " MB";
}

//==============================================================================
int convertOnce (const juce::String& inputPath, const juce::String& outputPath)
{
    AudioFileConverter converter;
    const auto outcome = converter.convert (inputPath, outputPath, pedalRate, pedalBits, pedalChannels);

    if (! outcome.wasOk())
        std::cerr << "conversion failed: " << outcome.reason << std::endl;

    return outcome.wasOk() ? 0 : 1;
}

int runBenchmark (const juce::File& workFolder, int runs, bool keepFiles)
{
    if (! workFolder.createDirectory())
    {
        std::cerr << "cannot create " << workFolder.getFullPathName() << std::endl;
        return 1;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const bool haveLame = isOnPath ("lame"), haveSox = isOnPath ("sox"), haveFfmpeg = isOnPath ("ffmpeg");

    std::cout << "Converting 44.1 kHz stereo into " << pedalRate / 1000.0f << " kHz, " << pedalBits << "-bit, " << pedalChannels
              << " channels; best of " << runs << " runs, peak resident memory of the child process.\n"
              << "lame " << (haveLame ? "found" : "missing: no MP3 input") << ", sox " << (haveSox ? "found" : "missing")
              << ", ffmpeg " << (haveFfmpeg ? "found" : "missing") << "\n\n";

    const auto idle = measure ({ self, "--idle" }, runs);
    std::cout << "Starting and ending the benchmark program alone: " << juce::String ((double) idle.peakKilobytes / 1024.0, 1) << " MB\n\n";
    std::cout << "input length  tool        time   realtime   peak memory\n";

    for (const int seconds : { 60, 300 })
    {
        const auto base = workFolder.getChildFile ("signal-" + juce::String (seconds) + "s");
        std::vector<std::pair<juce::String, juce::File>> inputs;

        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        juce::OggVorbisAudioFormat ogg;

        if (writeSignal (base.withFileExtension ("wav"), wav, seconds, 0))
            inputs.emplace_back ("WAV", base.withFileExtension ("wav"));

        if (writeSignal (base.withFileExtension ("flac"), flac, seconds, 5))
            inputs.emplace_back ("FLAC", base.withFileExtension ("flac"));

        // Quality 0.4, about 128 kbit/s.
        if (writeSignal (base.withFileExtension ("ogg"), ogg, seconds, 4))
            inputs.emplace_back ("Ogg", base.withFileExtension ("ogg"));

        if (haveLame && runChild ({ "lame", "--quiet", "--cbr", "-b", "192", base.withFileExtension ("wav").getFullPathName().toStdString(), base.withFileExtension ("mp3").getFullPathName().toStdString() }).succeeded)
            inputs.emplace_back ("MP3", base.withFileExtension ("mp3"));

        for (const auto& [name, input] : inputs)
        {
            const auto in = input.getFullPathName().toStdString();
            const auto out = workFolder.getChildFile ("out.wav").getFullPathName().toStdString();

            std::cout << formatRow (name, seconds, "Wavelift", measure ({ self, "--convert", in, out }, runs), seconds) << "\n";

            if (haveSox)
                std::cout << formatRow (name, seconds, "sox", measure ({ "sox", "-q", in, "-r", "48000", "-b", "16", "-c", "2", out }, runs), seconds) << "\n";

            if (haveFfmpeg)
                std::cout << formatRow (name, seconds, "ffmpeg", measure ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-ar", "48000", "-ac", "2", "-c:a", "pcm_s16le", out }, runs), seconds) << "\n";

            std::cout << std::flush;
        }
    }

    if (! keepFiles)
        workFolder.deleteRecursively();

    return 0;
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    const juce::StringArray arguments (argv + 1, argc - 1);

    if (arguments[0] == "--idle")
        return 0;

    if (arguments[0] == "--convert" && arguments.size() == 3)
    {
        const auto workingFolder = juce::File::getCurrentWorkingDirectory();
        return convertOnce (workingFolder.getChildFile (arguments[1]).getFullPathName(),
                            workingFolder.getChildFile (arguments[2]).getFullPathName());
    }

    int runs = 3;
    bool keepFiles = false;
    juce::File workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavelift-conversion-bench");

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--runs" && i + 1 < arguments.size())
            runs = juce::jmax (1, arguments[++i].getIntValue());
        else if (arguments[i] == "--keep")
            keepFiles = true;
        else
            workFolder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[i]);
    }

    return runBenchmark (workFolder, runs, keepFiles);
}
