#pragma once

#include "audio/ConversionOutput.h"

//==============================================================================
/**
    A conversion's output written through the descriptor of a file that someone else holds open (see
    PendingDestinationFile), at positions of its own: the descriptor's offset is neither used nor moved,
    and the descriptor stays open when this goes. Small writes are gathered into large ones; a copy of
    another file's bytes stays inside the kernel where the system can do that (copy_file_range), and is
    read and written in blocks where it cannot.
*/
class DescriptorConversionOutput final : public ConversionOutput
{
public:
    DescriptorConversionOutput (const juce::File& file, int descriptorToWrite);

    /** Writes what is still gathered. */
    ~DescriptorConversionOutput() override;

    juce::int64 getFileSize() override;
    juce::String getLastError() const override;
    CopyResult appendFrom (const juce::File& source, juce::int64 start, juce::int64 numBytes, const std::function<bool()>& shouldStop) override;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeGathered();
    bool writeAt (const void* data, size_t numBytes, juce::int64 offset);
    bool fail (int errorNumber);

    static constexpr size_t gatherSize = 1 << 18;

    const int descriptor;
    juce::HeapBlock<char> gathered { gatherSize };
    size_t numGathered = 0;
    juce::int64 position = 0; ///< where the next byte goes, gathered bytes included
    int systemError = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescriptorConversionOutput)
};
