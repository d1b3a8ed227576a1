/*
    Measures the import's loop shaping: whether a loudness target is reached as an independent meter
    (ffmpeg's ebur128 filter) hears it, what the true peak is, how smooth the crossfaded seam is, and
    what the shaping costs in time and memory.

    Loudness: five inputs of different character (a sine, pink noise, a drum loop made here, speech from
    espeak-ng, and a recording from a Debian package) are converted with a loudness target of -16 LUFS
    and a crossfade of 50 ms into the benchmark's pedal format (48 kHz, 16-bit stereo). The table gives
    the target, the loudness and true peak the conversion reports, and the same measured by ffmpeg on the
    output in the same run. Seam: the step from the last sample back to the first, with and without the
    crossfade, next to the largest step inside the loop. Speed and memory: a one-minute and a ten-minute
    input are converted without shaping and with loudness and crossfade, each in a child process of its
    own, so that the child's peak resident memory can be read from the kernel; the best of a few runs.
    Length: 8 bars at 120 beats per minute (16 s) are cut from a one-, ten- and sixty-minute input, whose
    cost should not grow with the input's length.

    Usage:
        wavelift_shaping_bench [--runs N] [--keep] [work-folder]
        wavelift_shaping_bench --convert INPUT OUTPUT [--loudness LUFS] [--crossfade MS] [--length-bars N --bpm T]
        wavelift_shaping_bench --write-drum-loop SECONDS OUTPUT
        wavelift_shaping_bench --idle
*/

#include "ChildMeasurement.h"
#include "audio/AudioFileConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr double inputRate = 44100.0;
constexpr float pedalRate = 48000.0f;
constexpr int pedalBits = 16;
constexpr int pedalChannels = 2;
constexpr double loudnessTarget = -16.0;
constexpr double crossfadeMilliseconds = 50.0;
const char* const recordingPath = "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga";

//==============================================================================
/** Writes seconds of 44.1 kHz 16-bit stereo, each frame given by makeFrame (time in samples, random). */
bool writeSignal (const juce::File& file, double seconds, const std::function<std::pair<float, float> (juce::int64, juce::Random&)>& makeFrame)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), inputRate, 2, 16, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();

    constexpr int blockSize = 8192;
    juce::AudioBuffer<float> block (2, blockSize);
    juce::Random random (1234);
    const auto numSamples = (juce::int64) (seconds * inputRate);

    for (juce::int64 start = 0; start < numSamples; start += blockSize)
    {
        const auto numThisTime = (int) juce::jmin ((juce::int64) blockSize, numSamples - start);

        for (int i = 0; i < numThisTime; ++i)
        {
            const auto frame = makeFrame (start + i, random);
            block.setSample (0, i, frame.first);
            block.setSample (1, i, frame.second);
        }

        if (! writer->writeFromAudioSampleBuffer (block, 0, numThisTime))
            return false;
    }

    return true;
}

/** A sine of -12 dBFS whose ten seconds end a quarter of a period after a whole one, at its peak: the
    loop jumps from there back to zero unless the crossfade smooths it. */
bool writeSine (const juce::File& file, double seconds)
{
    return writeSignal (file, seconds, [] (juce::int64 i, juce::Random&)
                        {
                            const auto value = (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 437.225 * (double) i / inputRate));
                            return std::make_pair (value, value);
                        });
}

/** Pink noise by Paul Kellet's filter of white noise, independent on the two channels. */
bool writePinkNoise (const juce::File& file, double seconds)
{
    struct PinkFilter
    {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        float next (double white)
        {
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            const auto pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
            b6 = white * 0.115926;
            return (float) (pink * 0.05);
        }
    };

    auto left = std::make_shared<PinkFilter>();
    auto right = std::make_shared<PinkFilter>();
    return writeSignal (file, seconds, [left, right] (juce::int64, juce::Random& random)
                        {
                            return std::make_pair (left->next (random.nextDouble() * 2.0 - 1.0), right->next (random.nextDouble() * 2.0 - 1.0));
                        });
}

/** A drum loop at 120 beats per minute: a kick that falls from 90 to 45 Hz on beats one and three, a
    snare of noise and a 190 Hz body on two and four, and closed hi-hats of differenced noise on every
    eighth, a little to the right. */
bool writeDrumLoop (const juce::File& file, double seconds)
{
    auto previousNoise = std::make_shared<double> (0.0);
    return writeSignal (file, seconds, [previousNoise] (juce::int64 i, juce::Random& random)
                        {
                            const auto twoPi = juce::MathConstants<double>::twoPi;
                            const auto samplesPerBeat = (juce::int64) (inputRate * 0.5);
                            const auto beat = (i / samplesPerBeat) % 4;
                            const auto sinceBeat = (double) (i % samplesPerBeat) / inputRate;
                            const auto sinceEighth = (double) (i % (samplesPerBeat / 2)) / inputRate;
                            const auto noise = random.nextDouble() * 2.0 - 1.0;
                            const auto hat = (noise - *previousNoise) * 0.5 * std::exp (-sinceEighth * 60.0) * 0.12;
                            *previousNoise = noise;

                            double drums = 0.0;

                            if (beat == 0 || beat == 2)
                            {
                                const auto phase = twoPi * (45.0 * sinceBeat + 45.0 / 8.0 * (1.0 - std::exp (-sinceBeat * 8.0)));
                                drums += 0.8 * std::sin (phase) * std::exp (-sinceBeat * 6.0);
                            }
                            else
                            {
                                drums += (0.35 * noise * std::exp (-sinceBeat * 18.0) + 0.3 * std::sin (twoPi * 190.0 * sinceBeat) * std::exp (-sinceBeat * 25.0));
                            }

                            return std::make_pair ((float) (drums + hat * 0.7), (float) (drums + hat));
                        });
}

//==============================================================================
bool isOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File (folder).getChildFile (program).existsAsFile())
            return true;

    return false;
}

/** Runs a program and gives what it wrote to both its outputs, or nothing when it failed. */
juce::String runAndRead (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    const auto text = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? text : juce::String();
}

bool runsSuccessfully (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, 0) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

/** The integrated loudness and true peak that ffmpeg's ebur128 filter measures, from its summary. */
struct FfmpegMeasurement
{
    double loudness = std::nan ("");
    double truePeak = std::nan ("");
};

FfmpegMeasurement measureWithFfmpeg (const juce::File& file)
{
    FfmpegMeasurement measurement;
    const auto text = runAndRead ({ "ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", file.getFullPathName(), "-af", "ebur128=peak=true", "-f", "null", "-" });
    const auto summary = text.fromLastOccurrenceOf ("Summary:", false, false);

    for (const auto& line : juce::StringArray::fromLines (summary))
    {
        const auto trimmed = line.trim();

        if (trimmed.startsWith ("I:"))
            measurement.loudness = trimmed.fromFirstOccurrenceOf ("I:", false, false).trim().getDoubleValue();
        else if (trimmed.startsWith ("Peak:"))
            measurement.truePeak = trimmed.fromFirstOccurrenceOf ("Peak:", false, false).trim().getDoubleValue();
    }

    return measurement;
}

/** The step from the last sample back to the first, and the largest step inside the loop, on the
    channel where the seam is steepest. */
struct SeamSteps
{
    float acrossSeam = 0.0f;
    float largestInside = 0.0f;
};

SeamSteps measureSeam (const juce::File& file)
{
    SeamSteps steps;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return steps;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);
        const auto last = audio.getNumSamples() - 1;
        steps.acrossSeam = juce::jmax (steps.acrossSeam, std::abs (samples[0] - samples[last]));

        for (int i = 1; i <= last; ++i)
            steps.largestInside = juce::jmax (steps.largestInside, std::abs (samples[i] - samples[i - 1]));
    }

    return steps;
}

AudioFileConverter::Outcome convertShaped (const juce::File& input,
                                           const juce::File& output,
                                           std::optional<double> loudness,
                                           double crossfade,
                                           std::optional<LoopShaping::Length> length = {})
{
    LoopShaping shaping;
    shaping.loudnessTarget = loudness;
    shaping.crossfadeMilliseconds = crossfade;
    shaping.length = length;

    AudioFileConverter converter;
    return converter.convert (input.getFullPathName(), output.getFullPathName(), pedalRate, pedalBits, pedalChannels, AudioFileConverter::noSizeLimit, shaping);
}

//==============================================================================

juce::String formatNumber (double value, int decimals)
{
    return std::isfinite (value) ? juce::String (value, decimals) : juce::String ("-");
}

void printRow (const juce::StringArray& cells)
{
    std::cout << "| " << cells.joinIntoString (" | ") << " |" << std::endl;
}

//==============================================================================
int convertOnce (const juce::StringArray& arguments)
{
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    std::optional<double> loudness;
    double crossfade = 0.0;
    std::optional<LoopShaping::Length> length;

    for (int i = 3; i + 1 < arguments.size(); i += 2)
    {
        if (arguments[i] == "--loudness")
            loudness = arguments[i + 1].getDoubleValue();
        else if (arguments[i] == "--crossfade")
            crossfade = arguments[i + 1].getDoubleValue();
        else if (arguments[i] == "--length-bars")
            length = LoopShaping::Length { arguments[i + 1].getDoubleValue(), length ? length->beatsPerMinute : 0.0 };
        else if (arguments[i] == "--bpm")
            length = LoopShaping::Length { length ? length->bars : 0.0, arguments[i + 1].getDoubleValue() };
    }

    const auto outcome = convertShaped (workingFolder.getChildFile (arguments[1]), workingFolder.getChildFile (arguments[2]), loudness, crossfade, length);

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
    const bool haveFfmpeg = isOnPath ("ffmpeg");
    int failures = 0;

    std::cout << "Loudness target " << loudnessTarget << " LUFS, true peak at most -1 dBTP, crossfade " << crossfadeMilliseconds
              << " ms, into " << pedalRate / 1000.0f << " kHz " << pedalBits << "-bit stereo.\n"
              << (haveFfmpeg ? "" : "ffmpeg missing: no independent measurement\n") << std::endl;

    // A child spawned by vfork starts with the peak of the process that spawned it, so the children run
    // before this process holds any audio of its own.
    std::cout << "Time (best of " << runs << ", wall-clock / CPU) and peak memory of a child process per conversion:\n"
              << std::endl;

    const auto idle = ChildMeasurement::run ({ self, "--idle" });
    std::cout << "the benchmark program starting and ending: " << formatNumber (idle.peakKilobytes / 1024.0, 1) << " MB\n"
              << std::endl;

    printRow ({ "input", "without shaping", "loudness -16 + crossfade 50 ms", "peak memory without", "peak memory with" });
    printRow ({ "---", "---", "---", "---", "---" });

    for (const auto minutes : { 1, 10 })
    {
        const auto longInput = workFolder.getChildFile ("drums-" + juce::String (minutes) + "min.wav");

        if (! writeDrumLoop (longInput, minutes * 60.0))
        {
            std::cout << "cannot write " << longInput.getFullPathName() << std::endl;
            ++failures;
            continue;
        }

        const auto output = workFolder.getChildFile ("long-out.wav").getFullPathName().toStdString();
        ChildMeasurement plain, shaped;

        // The two take turns, so that a change in the machine's load falls on both.
        for (int run = 0; run < runs; ++run)
        {
            plain.add (ChildMeasurement::run ({ self, "--convert", longInput.getFullPathName().toStdString(), output }));
            shaped.add (ChildMeasurement::run ({ self, "--convert", longInput.getFullPathName().toStdString(), output, "--loudness", "-16", "--crossfade", "50" }));
        }

        if (! plain.succeeded || ! shaped.succeeded)
            ++failures;

        const auto describe = [] (const ChildMeasurement& measurement)
        {
            return measurement.succeeded ? formatNumber (measurement.seconds, 2) + " s / " + formatNumber (measurement.cpuSeconds, 2) + " s" : juce::String ("failed");
        };

        printRow ({ juce::String (minutes) + " min drum loop, 44.1 kHz stereo WAV",
                    describe (plain),
                    describe (shaped),
                    formatNumber (plain.peakKilobytes / 1024.0, 1) + " MB",
                    formatNumber (shaped.peakKilobytes / 1024.0, 1) + " MB" });

        longInput.deleteFile();
    }

    std::cout << "\n8 bars at 120 beats per minute (16 s) cut from inputs of these lengths (best of " << runs << "):\n"
              << std::endl;

    printRow ({ "input", "8 bars at 120 bpm, wall-clock / CPU", "peak memory" });
    printRow ({ "---", "---", "---" });

    for (const auto minutes : { 1, 10, 60 })
    {
        const auto longInput = workFolder.getChildFile ("drums-" + juce::String (minutes) + "min.wav");

        if (! writeDrumLoop (longInput, minutes * 60.0))
        {
            std::cout << "cannot write " << longInput.getFullPathName() << std::endl;
            ++failures;
            continue;
        }

        const auto output = workFolder.getChildFile ("bars-out.wav").getFullPathName().toStdString();
        ChildMeasurement cut;

        for (int run = 0; run < runs; ++run)
            cut.add (ChildMeasurement::run ({ self, "--convert", longInput.getFullPathName().toStdString(), output, "--length-bars", "8", "--bpm", "120" }));

        if (! cut.succeeded)
            ++failures;

        printRow ({ juce::String (minutes) + " min drum loop, 44.1 kHz stereo WAV",
                    cut.succeeded ? formatNumber (cut.seconds, 3) + " s / " + formatNumber (cut.cpuSeconds, 3) + " s" : juce::String ("failed"),
                    formatNumber (cut.peakKilobytes / 1024.0, 1) + " MB" });

        longInput.deleteFile();
    }

    std::cout << std::endl;

    struct Input
    {
        juce::String name;
        juce::File file;
    };

    std::vector<Input> inputs;
    const auto addInput = [&] (const juce::String& name, const juce::File& file, bool made)
    {
        if (made && file.existsAsFile())
            inputs.push_back ({ name, file });
        else
            std::cout << name << ": not available, left out" << std::endl;
    };

    addInput ("sine 437.225 Hz", workFolder.getChildFile ("sine.wav"), writeSine (workFolder.getChildFile ("sine.wav"), 10.0));
    addInput ("pink noise", workFolder.getChildFile ("pink.wav"), writePinkNoise (workFolder.getChildFile ("pink.wav"), 10.0));
    addInput ("drum loop", workFolder.getChildFile ("drums.wav"), writeDrumLoop (workFolder.getChildFile ("drums.wav"), 10.0));

    const auto speech = workFolder.getChildFile ("speech.wav");
    addInput ("speech (espeak-ng)",
              speech,
              isOnPath ("espeak-ng")
                  && runsSuccessfully ({ "espeak-ng", "-w", speech.getFullPathName(), "The pedal plays this phrase again and again, so its end has to flow into its start without a click, at the loudness of the rest of the set." }));

    const juce::File recording (recordingPath);
    const auto recordingCopy = workFolder.getChildFile ("recording.oga");
    addInput ("recording (" + recording.getFileName() + ")", recordingCopy, recording.existsAsFile() && recording.copyFileTo (recordingCopy));

    printRow ({ "input", "target (LUFS)", "reached (LUFS)", "ffmpeg (LUFS)", "true peak (dBTP)", "ffmpeg true peak (dBTP)", "gain (dB)", "seam step, crossfaded", "seam step, not crossfaded", "largest step inside" });
    printRow ({ "---", "---", "---", "---", "---", "---", "---", "---", "---", "---" });

    for (const auto& input : inputs)
    {
        const auto shapedFile = workFolder.getChildFile ("shaped.wav");
        const auto plainLoopFile = workFolder.getChildFile ("not-crossfaded.wav");
        const auto outcome = convertShaped (input.file, shapedFile, loudnessTarget, crossfadeMilliseconds);
        const auto plainLoop = convertShaped (input.file, plainLoopFile, loudnessTarget, 0.0);

        if (! outcome.wasOk() || ! plainLoop.wasOk())
        {
            std::cout << input.name << ": conversion failed: " << outcome.reason << plainLoop.reason << std::endl;
            ++failures;
            continue;
        }

        const auto ffmpeg = haveFfmpeg ? measureWithFfmpeg (shapedFile) : FfmpegMeasurement();
        const auto seam = measureSeam (shapedFile);
        const auto plainSeam = measureSeam (plainLoopFile);

        printRow ({ input.name,
                    formatNumber (loudnessTarget, 1),
                    formatNumber (outcome.shaping.loudnessReached.value_or (std::nan ("")), 2),
                    formatNumber (ffmpeg.loudness, 1),
                    formatNumber (outcome.shaping.truePeakReached.value_or (std::nan ("")), 2),
                    formatNumber (ffmpeg.truePeak, 1),
                    formatNumber (outcome.shaping.gainDecibels, 2),
                    formatNumber (seam.acrossSeam, 4),
                    formatNumber (plainSeam.acrossSeam, 4),
                    formatNumber (seam.largestInside, 4) });
    }

    if (! keepFiles)
        workFolder.deleteRecursively();

    return failures > 0 ? 1 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::StringArray arguments (argv + 1, argc - 1);

    if (arguments[0] == "--idle")
        return 0;

    if (arguments[0] == "--convert" && arguments.size() >= 3)
        return convertOnce (arguments);

    if (arguments[0] == "--write-drum-loop" && arguments.size() >= 3)
        return writeDrumLoop (juce::File::getCurrentWorkingDirectory().getChildFile (arguments[2]), arguments[1].getDoubleValue()) ? 0 : 1;

    int runs = 3;
    bool keepFiles = false;
    juce::File workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavelift-shaping-bench");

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
