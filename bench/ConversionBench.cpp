/*
    Measures the import's conversion next to sox and ffmpeg on the same files, when they are installed:
    how clean it is, whether an MP3 keeps its place and length, how long it takes and how much memory it
    needs.

    Quality: a pure tone of 44.1 kHz, for a set of frequencies across the band, is converted into the
    benchmark's pedal format (48 kHz, 16-bit stereo) and the worst other component between 20 Hz and
    20 kHz is measured by FFT, in dB below the tone. MP3: a noise burst of 44.1 kHz stereo is encoded by
    lame and converted by each tool; the offset of the burst against the source (by cross-correlation with
    the source converted from WAV) and the length against the source's exact length are counted in output
    frames. Speed and memory: a test signal of 44.1 kHz stereo is written as WAV, FLAC and Ogg Vorbis with
    JUCE's writers, and as MP3 with lame, once one minute long and once five minutes long, and converted
    by each tool in a child process of its own, so that the child's peak resident memory can be read from
    the kernel. The best of a few runs is reported.

    "--compare-with PROGRAM" adds the rows of another build of this benchmark (its --convert), such as
    one built from an older commit.

    Usage:
        wavelift_conversion_bench [--runs N] [--keep] [--compare-with PROGRAM] [work-folder]
        wavelift_conversion_bench --convert INPUT OUTPUT      (one conversion: what the benchmark times)
        wavelift_conversion_bench --idle                      (starts and ends: the memory of doing nothing)
*/

#include "ChildMeasurement.h"
#include "audio/AudioFileConverter.h"
#include "unit/ToneAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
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

/** The best time and the largest peak of a few runs. */
ChildMeasurement measure (const std::vector<std::string>& arguments, int runs)
{
    ChildMeasurement best;

    for (int run = 0; run < runs && (run == 0 || best.succeeded); ++run)
        best.add (ChildMeasurement::run (arguments));

    return best;
}

bool isOnPath (const juce::String& program)
{
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (juce::File (folder).getChildFile (program).existsAsFile())
            return true;

    return false;
}

/** A program that converts one file into the benchmark's pedal format. */
struct Tool
{
    juce::String name;
    std::function<std::vector<std::string> (const std::string& input, const std::string& output)> command;
};

std::vector<Tool> findTools (const std::string& self, const std::string& compareWith)
{
    std::vector<Tool> tools;
    tools.push_back ({ "Wavelift", [self] (const std::string& in, const std::string& out)
                       {
                           return std::vector<std::string> { self, "--convert", in, out };
                       } });

    if (! compareWith.empty())
        tools.push_back ({ "compared", [compareWith] (const std::string& in, const std::string& out)
                           {
                               return std::vector<std::string> { compareWith, "--convert", in, out };
                           } });

    if (isOnPath ("sox"))
        tools.push_back ({ "sox", [] (const std::string& in, const std::string& out)
                           {
                               return std::vector<std::string> { "sox", "-q", in, "-r", "48000", "-b", "16", "-c", "2", out };
                           } });

    if (isOnPath ("ffmpeg"))
        tools.push_back ({ "ffmpeg", [] (const std::string& in, const std::string& out)
                           {
                               return std::vector<std::string> { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", in, "-ar", "48000", "-ac", "2", "-c:a", "pcm_s16le", out };
                           } });

    return tools;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

bool writeMono (const juce::File& file, const std::vector<float>& samples, int numChannels, int bitsPerSample)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), inputRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    std::vector<const float*> channels ((size_t) numChannels, samples.data());
    return writer->writeFromFloatArrays (channels.data(), numChannels, (int) samples.size());
}

//==============================================================================
/** The worst in-band component of each tool's conversion over a set of tones, and the tone it came with. */
void measureQuality (const juce::File& workFolder, const std::vector<Tool>& tools)
{
    const double tones[] = { 1000.0, 2000.0, 5000.0, 10000.0, 15000.0, 20000.0 };
    constexpr int analysisLength = 32768;
    const auto input = workFolder.getChildFile ("tone.wav");
    const auto output = workFolder.getChildFile ("tone-out.wav");

    std::cout << "Worst component between 20 Hz and 20 kHz other than the tone, 44.1 kHz float to 48 kHz 16-bit, tones of 1 to 20 kHz at -6 dBFS:\n";

    for (const auto& tool : tools)
    {
        double worst = -1000.0, worstTone = 0.0;
        bool failed = false;

        for (const auto frequency : tones)
        {
            std::vector<float> tone ((size_t) inputRate);

            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / inputRate));

            if (! writeMono (input, tone, 1, 32) || ! ChildMeasurement::run (tool.command (input.getFullPathName().toStdString(), output.getFullPathName().toStdString())).succeeded)
            {
                failed = true;
                break;
            }

            auto reader = openWav (output);

            if (reader == nullptr || reader->lengthInSamples < 12000 + analysisLength)
            {
                failed = true;
                break;
            }

            juce::AudioBuffer<float> samples (1, analysisLength);
            reader->read (&samples, 0, analysisLength, 12000, true, false);
            const auto spur = ToneAnalysis::findWorstSpurDbc (samples.getReadPointer (0), analysisLength, reader->sampleRate, frequency);

            if (spur > worst)
            {
                worst = spur;
                worstTone = frequency;
            }
        }

        std::cout << "  " << tool.name.paddedRight (' ', 9)
                  << (failed ? juce::String ("failed") : juce::String (worst, 1) + " dBc (at " + juce::String (worstTone / 1000.0, 0) + " kHz)") << "\n";
    }

    std::cout << "\n";
}

/** The noise burst of the MP3 measurement: two seconds of 44.1 kHz, noise from 0.5 s to 1.5 s. */
std::vector<float> makeBurst()
{
    std::vector<float> burst ((size_t) inputRate * 2, 0.0f);
    juce::Random random (99);

    for (auto i = (size_t) inputRate / 2; i < (size_t) inputRate * 3 / 2; ++i)
        burst[i] = (float) (0.5 * (random.nextDouble() * 2.0 - 1.0));

    return burst;
}

/** The lag, in samples, at which the output lines up best with the reference, searched within maxLag. */
int findLag (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& output, int regionStart, int regionLength, int maxLag)
{
    int bestLag = 0;
    double best = -1.0e300;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = regionStart; i < regionStart + regionLength; ++i)
            if (i + lag >= 0 && i + lag < output.getNumSamples())
                sum += (double) reference.getSample (0, i) * output.getSample (0, i + lag);

        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }

    return bestLag;
}

juce::AudioBuffer<float> readFirstChannel (const juce::File& file)
{
    juce::AudioBuffer<float> samples;

    if (auto reader = openWav (file))
    {
        samples.setSize (1, (int) reader->lengthInSamples);
        reader->read (&samples, 0, (int) reader->lengthInSamples, 0, true, false);
    }

    return samples;
}

/** Where each tool puts an MP3's audio against its source, and how long it makes it. */
void measureMp3Placement (const juce::File& workFolder, const std::vector<Tool>& tools)
{
    const auto source = workFolder.getChildFile ("burst.wav");
    const auto mp3 = workFolder.getChildFile ("burst.mp3");
    const auto referenceFile = workFolder.getChildFile ("burst-reference.wav");
    const auto output = workFolder.getChildFile ("burst-out.wav");
    const auto burst = makeBurst();

    if (! writeMono (source, burst, 2, 16)
        || ! ChildMeasurement::run ({ "lame", "--quiet", "--cbr", "-b", "192", source.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() }).succeeded)
    {
        std::cout << "MP3 placement: lame is missing or failed\n\n";
        return;
    }

    // The source itself, converted from WAV by this converter, whose resampler does not delay.
    AudioFileConverter converter;

    if (! converter.convert (source.getFullPathName(), referenceFile.getFullPathName(), pedalRate, pedalBits, pedalChannels).wasOk())
        return;

    const auto reference = readFirstChannel (referenceFile);
    int exactLength = 0;
    AudioFileConverter::computeOutputSampleCount (inputRate, (juce::int64) burst.size(), pedalRate, exactLength);

    std::cout << "MP3 (lame, 192 kbit/s) of a noise burst, in 48 kHz output frames: offset against the source, length minus the source's exact length ("
              << exactLength << "):\n";

    for (const auto& tool : tools)
    {
        if (! ChildMeasurement::run (tool.command (mp3.getFullPathName().toStdString(), output.getFullPathName().toStdString())).succeeded)
        {
            std::cout << "  " << tool.name.paddedRight (' ', 9) << "failed\n";
            continue;
        }

        const auto decoded = readFirstChannel (output);
        const auto offset = findLag (reference, decoded, (int) pedalRate / 2 - 2400, (int) pedalRate / 4, 4000);

        std::cout << "  " << tool.name.paddedRight (' ', 9) << "offset " << juce::String (offset).paddedLeft (' ', 6)
                  << "   length error " << juce::String (decoded.getNumSamples() - exactLength).paddedLeft (' ', 6) << "\n";
    }

    std::cout << "\n";
}

//==============================================================================
juce::String formatRow (const juce::String& input, int seconds, const juce::String& tool, const ChildMeasurement& m, const ChildMeasurement& ffmpeg)
{
    auto row = input.paddedRight (' ', 6) + juce::String (seconds).paddedLeft (' ', 5) + " s  " + tool.paddedRight (' ', 9);

    if (! m.succeeded)
        return row + "failed";

    row += juce::String (m.seconds, 3).paddedLeft (' ', 8) + " s" + juce::String (m.cpuSeconds, 3).paddedLeft (' ', 9) + " s"
           + juce::String ((double) m.peakKilobytes / 1024.0, 1).paddedLeft (' ', 9) + " MB";

    if (ffmpeg.succeeded && ffmpeg.seconds > 0.0 && ffmpeg.cpuSeconds > 0.0)
        row += juce::String (m.seconds / ffmpeg.seconds, 2).paddedLeft (' ', 9) + juce::String (m.cpuSeconds / ffmpeg.cpuSeconds, 2).paddedLeft (' ', 8);

    return row;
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

int runBenchmark (const juce::File& workFolder, int runs, bool keepFiles, const std::string& compareWith)
{
    if (! workFolder.createDirectory())
    {
        std::cerr << "cannot create " << workFolder.getFullPathName() << std::endl;
        return 1;
    }

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    const bool haveLame = isOnPath ("lame"), haveSox = isOnPath ("sox"), haveFfmpeg = isOnPath ("ffmpeg");
    const auto tools = findTools (self, compareWith);

    std::cout << "Converting 44.1 kHz stereo into " << pedalRate / 1000.0f << " kHz, " << pedalBits << "-bit, " << pedalChannels
              << " channels.\n"
              << "lame " << (haveLame ? "found" : "missing: no MP3 input") << ", sox " << (haveSox ? "found" : "missing")
              << ", ffmpeg " << (haveFfmpeg ? "found" : "missing") << "\n\n";

    measureQuality (workFolder, tools);

    if (haveLame)
        measureMp3Placement (workFolder, tools);

    const auto idle = measure ({ self, "--idle" }, runs);
    std::cout << "Time: best of " << runs << " runs, the tools taking turns, as wall-clock and as CPU time (user and system); memory: peak resident set of the child process.\n"
              << "Starting and ending the benchmark program alone: " << juce::String ((double) idle.peakKilobytes / 1024.0, 1) << " MB\n\n";
    std::cout << "input length  tool        wall        cpu      peak    wall and cpu / ffmpeg\n";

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

        if (haveLame && ChildMeasurement::run ({ "lame", "--quiet", "--cbr", "-b", "192", base.withFileExtension ("wav").getFullPathName().toStdString(), base.withFileExtension ("mp3").getFullPathName().toStdString() }).succeeded)
            inputs.emplace_back ("MP3", base.withFileExtension ("mp3"));

        for (const auto& [name, input] : inputs)
        {
            const auto in = input.getFullPathName().toStdString();
            const auto out = workFolder.getChildFile ("out.wav").getFullPathName().toStdString();

            // The tools take turns run by run, so that a change in the machine's load falls on all of them.
            std::vector<ChildMeasurement> measured (tools.size());
            ChildMeasurement ffmpeg;

            for (int run = 0; run < runs; ++run)
                for (size_t i = 0; i < tools.size(); ++i)
                    if (run == 0 || measured[i].succeeded)
                        measured[i].add (ChildMeasurement::run (tools[i].command (in, out)));

            for (size_t i = 0; i < tools.size(); ++i)
                if (tools[i].name == "ffmpeg")
                    ffmpeg = measured[i];

            for (size_t i = 0; i < tools.size(); ++i)
                std::cout << formatRow (name, seconds, tools[i].name, measured[i], ffmpeg) << "\n";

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
    std::string compareWith;
    juce::File workFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavelift-conversion-bench");

    for (int i = 0; i < arguments.size(); ++i)
    {
        if (arguments[i] == "--runs" && i + 1 < arguments.size())
            runs = juce::jmax (1, arguments[++i].getIntValue());
        else if (arguments[i] == "--keep")
            keepFiles = true;
        else if (arguments[i] == "--compare-with" && i + 1 < arguments.size())
            compareWith = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[++i]).getFullPathName().toStdString();
        else
            workFolder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[i]);
    }

    return runBenchmark (workFolder, runs, keepFiles, compareWith);
}
