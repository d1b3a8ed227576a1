#include "WavChannelCount.h"

#include <cstring>

int WavChannelCount::read (juce::InputStream& stream)
{
    char riffHeader[12];

    if (stream.read (riffHeader, 12) != 12)
        return 0;

    const auto bigEndian = std::memcmp (riffHeader, "RIFX", 4) == 0;

    if ((! bigEndian && std::memcmp (riffHeader, "RIFF", 4) != 0 && std::memcmp (riffHeader, "RF64", 4) != 0)
        || std::memcmp (riffHeader + 8, "WAVE", 4) != 0)
        return 0;

    auto readNumber = [bigEndian] (const juce::uint8* bytes, int size)
    {
        juce::uint32 value = 0;

        for (int i = 0; i < size; ++i)
            value |= (juce::uint32) bytes[bigEndian ? size - 1 - i : i] << (8 * i);

        return value;
    };

    // JUCE's reader takes every format chunk it meets, to the end of the file, so each one counts.
    int largest = 0;

    for (juce::int64 chunk = 12;;)
    {
        juce::uint8 header[12];

        if (! stream.setPosition (chunk) || stream.read (header, 8) != 8)
            break;

        const auto size = readNumber (header + 4, 4);

        if (std::memcmp (header, "fmt ", 4) == 0 && stream.read (header + 8, 4) == 4)
            largest = juce::jmax (largest, (int) readNumber (header + 10, 2));

        // Chunks are padded to an even size.
        chunk += 8 + (juce::int64) size + (size & 1);
    }

    return largest;
}
