#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    Passes another reader's samples through and remembers whether it ever failed to deliver samples
    that lie within its own length.

    JUCE's audio sources drop the result of a read, so without this a decoder that runs dry halfway
    (a cut-off MP3, say) is heard only as silence. Samples beyond the end are silence by definition and
    are not asked of the source at all, so reading past the end is never mistaken for a failure.
*/
class DeliveryCheckingReader final : public juce::AudioFormatReader
{
public:
    explicit DeliveryCheckingReader (std::unique_ptr<juce::AudioFormatReader> sourceReader);

    bool hasFailedToDeliver() const noexcept { return deliveryFailed; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    bool deliveryFailed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeliveryCheckingReader)
};
