#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    Passes another reader's samples through and remembers where it first failed to deliver samples that
    lie within its own length.

    JUCE's audio sources drop the result of a read, so without this a decoder that runs dry halfway
    (a cut-off MP3, say) is heard only as silence. Samples beyond the end are silence by definition and
    are not asked of the source at all, so reading past the end is never mistaken for a failure.
*/
class DeliveryCheckingReader final : public juce::AudioFormatReader
{
public:
    explicit DeliveryCheckingReader (std::unique_ptr<juce::AudioFormatReader> sourceReader);

    bool hasFailedToDeliver() const noexcept { return firstFailedReadEnd >= 0; }

    /** The end of the first read that the source failed, which is as far as it can have delivered; -1
        while it has failed none. */
    juce::int64 getFirstFailedReadEnd() const noexcept { return firstFailedReadEnd; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    juce::int64 firstFailedReadEnd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeliveryCheckingReader)
};
