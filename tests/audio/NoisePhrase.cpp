/*
 * Makes repeatable noise from a seed, writes it as a WAV and finds it again in a recording. The
 * frame that findStart returns is the start that countFramesInPlace takes, and frames are compared
 * exactly.
 */
#include "NoisePhrase.h"

NoisePhrase::NoisePhrase (int numFrames, juce::int64 seed)
{
    jassert (numFrames > 0);
    juce::Random random (seed);
    frames.resize ((size_t) juce::jmax (1, numFrames));

    // Setting the lowest bit makes every value odd and so never 0: 0 becomes 1 and -20000 becomes
    // -19999.
    for (auto& frame : frames)
        frame = { random.nextInt ({ -20000, 20000 }) | 1, random.nextInt ({ -20000, 20000 }) | 1 };

    frames[0] = { 12345, -12345 };
}

juce::MemoryBlock NoisePhrase::toWavBytes() const
{
    constexpr int sampleRate = 44100;
    // 22050 frames give 88200 data bytes; the RIFF size adds the 36 header bytes that follow it.
    const auto dataBytes = (int) frames.size() * 4;
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt (36 + dataBytes);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (2);
    wav.writeInt (sampleRate);
    wav.writeInt (sampleRate * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt (dataBytes);

    for (const auto& frame : frames)
        for (const auto sample : frame)
            wav.writeShort ((short) sample);

    return wav.getMemoryBlock();
}

size_t NoisePhrase::findStart (const std::vector<Frame>& recording)
{
    for (size_t frame = 0; frame < recording.size(); ++frame)
        if (recording[frame][0] != 0 || recording[frame][1] != 0)
            return frame;

    return recording.size();
}

size_t NoisePhrase::countFramesInPlace (const std::vector<Frame>& recording, size_t start, bool looping) const
{
    size_t count = 0;

    // The remainder wraps the phrase: with 3 frames, a count of 3 compares with frame 0 again.
    while (start + count < recording.size() && (looping || count < frames.size())
           && recording[start + count] == frames[count % frames.size()])
        ++count;

    return count;
}
