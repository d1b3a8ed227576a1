/*
 * Tests the size rules for a phrase file: how a byte count is written, how the limit follows from
 * sample size and sample count, and what the user is told when a file exceeds it. Tables put
 * values on both sides of each boundary.
 */
#include "transfer/PhraseCapacity.h"

#include <gtest/gtest.h>
#include <limits>

TEST (PhraseCapacity, FormatFileSizeWritesBytesInTheLargestFittingUnit)
{
    // Decimals shrink as the number grows: exactly 10 KB (10240) still has three, one byte more
    // has two, and just past 100 KB has one. 1048575 is one byte short of a megabyte, so it stays
    // in KB and rounds to 1024.0.
    const std::vector<std::pair<double, juce::String>> cases {
        { 0.0, "0 B" },
        { 512.0, "512 B" },
        { 1023.0, "1023 B" },
        { 1024.0, "1.000 KB" },
        { 10240.0, "10.000 KB" },
        { 10241.0, "10.00 KB" },
        { 102400.0, "100.00 KB" },
        { 102401.0, "100.0 KB" },
        { 1500000.0, "1.431 MB" },
        { 15000000.0, "14.31 MB" },
        { 150000000.0, "143.1 MB" },
        { 1048575.0, "1024.0 KB" },
        { 1073741824.0, "1.000 GB" },
        { 1.0e30, "807.8 BB" },
        { 1.0e31, "too large" },
        { 1.0e300, "too large" },
        { std::numeric_limits<double>::infinity(), "too large" },
    };

    for (const auto& [numBytes, expected] : cases)
        EXPECT_EQ (formatFileSize (numBytes), expected) << numBytes;
}

TEST (PhraseCapacity, TheLimitIsTheSlotsBitsOverEightWithoutWrappingRound)
{
    struct Case
    {
        int bitsPerSample;
        juce::uint32 maxSamples;
        juce::int64 expected;
    };

    // The first row is 16 * 1000 / 8 = 2000 bytes.
    const std::vector<Case> cases {
        { 16, 1000, 2000 },
        { 24, 1440000, 4320000 },
        { 8, 0x10000000, 0x10000000 },
        // Taken in 32 bits this product is 2^32 and wraps to a limit of 0.
        { 16, 0x10000000, 0x20000000 },
        // 2^35 would wrap to 0 as well; it is capped at what the send buffer holds.
        { 16, 0x80000000, maxPhraseFileBytes },
        { 65535, 0xffffffff, maxPhraseFileBytes },
        { 0, 1000, 0 },
    };

    for (const auto& testCase : cases)
        EXPECT_EQ (getPhraseSizeLimit (testCase.bitsPerSample, testCase.maxSamples), testCase.expected)
            << testCase.bitsPerSample << " bits x " << testCase.maxSamples;

    // The cap is the largest signed 32-bit value.
    EXPECT_EQ (maxPhraseFileBytes, 0x7fffffff);
}

TEST (PhraseCapacity, AFileAtTheLimitPassesAndOneByteMoreIsRefusedWithTheSizes)
{
    const auto limit = getPhraseSizeLimit (16, 1000000);
    ASSERT_EQ (limit, 2000000);

    EXPECT_TRUE (isWithinPhraseSizeLimit (limit, limit));
    EXPECT_TRUE (isWithinPhraseSizeLimit (0, limit));
    EXPECT_FALSE (isWithinPhraseSizeLimit (limit + 1, limit));

    EXPECT_EQ (getPhraseTooLargeTitle(), "Input audio file size is too large");
    // The two paths differ, so the message opens with the line about decoding; the equal paths
    // below leave it out. One byte over the limit disappears in rounding, so both sizes read 1.907
    // MB.
    EXPECT_EQ (getPhraseTooLargeMessage (limit + 1, limit, "/tmp/wavelift-1000/quillbox_tmp.wav", "/home/me/loop.flac"),
               "After decode to wave format.\nFile size is 1.907 MB ,larger than 1.907 MB.\nYou should reduce the length of the audio file.");
    EXPECT_EQ (getPhraseTooLargeMessage (150000000, limit, "/home/me/loop.wav", "/home/me/loop.wav"),
               "File size is 143.1 MB ,larger than 1.907 MB.\nYou should reduce the length of the audio file.");
}
