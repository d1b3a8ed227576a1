#include "WavChannelCount.h"

#include <cstring>

int WavChannelCount::read (juce::InputStream& stream)
{
    constexpr int searchedBytes = 65536;
    juce::MemoryBlock header;
    header.setSize (searchedBytes);
    const auto numRead = stream.read (header.getData(), searchedBytes);

    if (numRead < 12)
        return 0;

    const auto* bytes = static_cast<const juce::uint8*> (header.getData());
    const auto bigEndian = std::memcmp (bytes, "RIFX", 4) == 0;

    if ((! bigEndian && std::memcmp (bytes, "RIFF", 4) != 0 && std::memcmp (bytes, "RF64", 4) != 0) || std::memcmp (bytes + 8, "WAVE", 4) != 0)
        return 0;

    auto readNumber = [&] (int offset, int size)
    {
        juce::uint32 value = 0;

        for (int i = 0; i < size; ++i)
            value |= (juce::uint32) bytes[offset + (bigEndian ? size - 1 - i : i)] << (8 * i);

        return value;
    };

    for (juce::int64 chunk = 12; chunk + 8 <= numRead;)
    {
        const auto offset = (int) chunk;
        const auto size = readNumber (offset + 4, 4);

        if (std::memcmp (bytes + offset, "fmt ", 4) == 0)
            return offset + 12 <= numRead ? (int) readNumber (offset + 10, 2) : 0;

        // Chunks are padded to an even size.
        chunk += 8 + (juce::int64) size + (size & 1);
    }

    return 0;
}
