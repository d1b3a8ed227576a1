#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    How much a phrase slot holds, and the texts that say so.

    The whole file sent to the pedal, header included, must fit the slot: bitsPerSample x maxSamples / 8
    bytes. The file is also held in one buffer and announced with a 32-bit length, so no limit is ever
    larger than maxPhraseFileBytes.
*/

/** The largest file a phrase may be, whatever the pedal claims: the job reads the file into one buffer
    whose size it keeps in an int, and a plain RIFF WAV file cannot grow past 4 GiB anyway. */
constexpr juce::int64 maxPhraseFileBytes = 0x7fffffff;

/** The size of the largest file the pedal's slot accepts, in bytes. The product is taken in 64 bits so
    that a large capacity cannot wrap round to a small limit, and is then capped at maxPhraseFileBytes. */
juce::int64 getPhraseSizeLimit (int bitsPerSample, juce::uint32 maxSamples) noexcept;

/** True when a file of this many bytes may be sent: a file exactly at the limit fits. */
bool isWithinPhraseSizeLimit (juce::int64 fileLength, juce::int64 sizeLimit) noexcept;

/** The title of the box that refuses a file larger than the limit. */
juce::String getPhraseTooLargeTitle();

/** The text of the box that refuses a file larger than the limit. sentPath is the file that would have
    been sent and userPath the one the user chose: when they differ, the text says the size is that of
    the decoded file. */
juce::String getPhraseTooLargeMessage (juce::int64 fileLength,
                                       juce::int64 sizeLimit,
                                       const juce::String& sentPath,
                                       const juce::String& userPath);

/** A byte count as the user reads it: "512 B", "1.000 KB", "14.31 MB", "143.1 MB", or "too large" from
    1024^10 bytes on. */
juce::String formatFileSize (double numBytes);
