/*
 * Works out how many bytes a phrase slot accepts, tests a file length against that limit and words
 * the refusal. The functions keep no state: callers pass the limit on from one to the next.
 */
#include "PhraseCapacity.h"

#include <cmath>

juce::int64 getPhraseSizeLimit (int bitsPerSample, juce::uint32 maxSamples) noexcept
{
    // A negative depth would become a huge number in the unsigned product below.
    if (bitsPerSample <= 0)
        return 0;

    // 24 bits x 8000000 samples is 192000000 bits, and the shift by 3 makes that 24000000 bytes.
    const auto limit = ((juce::uint64) bitsPerSample * (juce::uint64) maxSamples) >> 3;
    return (juce::int64) juce::jmin (limit, (juce::uint64) maxPhraseFileBytes);
}

bool isWithinPhraseSizeLimit (juce::int64 fileLength, juce::int64 sizeLimit) noexcept
{
    return fileLength <= sizeLimit;
}

juce::String getPhraseTooLargeTitle()
{
    return "Input audio file size is too large";
}

juce::String getPhraseTooLargeMessage (juce::int64 fileLength,
                                       juce::int64 sizeLimit,
                                       const juce::String& sentPath,
                                       const juce::String& userPath)
{
    const juce::String prefix = sentPath != userPath ? "After decode to wave format.\nFile size is "
                                                     : "File size is ";

    return prefix + formatFileSize ((double) fileLength) + " ,larger than " + formatFileSize ((double) sizeLimit)
           + ".\nYou should reduce the length of the audio file.";
}

juce::String formatFileSize (double numBytes)
{
    static const char* const unitNames[] = { "B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB", "BB" };
    constexpr int numUnits = (int) juce::numElementsInArray (unitNames);

    if (numBytes < 1024.0)
        return juce::String::formatted ("%.0f ", numBytes) + unitNames[0];

    // Decided on the double before it becomes an int, so that no size, however absurd, overflows the cast.
    const auto exponent = std::trunc (std::log10 (numBytes) / std::log10 (1024.0));

    // Written as a negation so that NaN, which fails every comparison, also ends here.
    if (! (exponent < numUnits))
        return "too large";

    const auto unitIndex = (int) exponent;
    const auto scaled = numBytes / std::pow (1024.0, exponent);
    // Fewer decimals as the number grows: 150000 bytes is 146.48 in units of 1024 and reads "146.5
    // KB".
    const char* const pattern = scaled > 100.0 ? "%.1f " : (scaled > 10.0 ? "%.2f " : "%.3f ");

    return juce::String::formatted (pattern, scaled) + unitNames[unitIndex];
}
