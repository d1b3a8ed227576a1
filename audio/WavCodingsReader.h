#pragma once

#include "ChannelLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    The reader behind WavCodingsAudioFormat. A-law and mu-law expand to the 16-bit values G.711 defines,
    handed out as integers, so that a 16-bit pedal at the same rate gets them exactly; 64-bit floating
    point comes out as 32-bit floating point.

    Integer PCM whose samples do not fill their containers (12 bits in 16, 20 in 24), as a plain header
    with an odd sample size or an extensible one whose valid bits are fewer than its container's, is read
    the way the format defines it: each sample takes the container the block alignment gives, holds its
    valid bits at the top, and the bits below them are dropped. Its bitsPerSample is the valid bits.
    Everything else in PCM is left to JUCE's WAV reader.

    The channels' meaning is the extensible header's channel mask, or WAV's default order.

    A read that reaches past the end of the file fails, so that a file shorter than its header says is
    not taken for a complete one.
*/
class WavCodingsReader final : public juce::AudioFormatReader,
                               public ChannelLayout::Source
{
public:
    enum class Coding
    {
        none,
        aLaw,
        muLaw,
        float64,
        pcm
    };

    /** Reads from the stream, which it owns (as every reader does) whether or not it opens. */
    WavCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName);
    ~WavCodingsReader() override;

    bool isOpen() const noexcept { return coding != Coding::none; }
    Coding getCoding() const noexcept { return coding; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

    ChannelLayout describeChannels() const override { return channelLayout; }

    /** The 16-bit linear value of a G.711 code. */
    static int expandALaw (juce::uint8 code) noexcept;
    static int expandMuLaw (juce::uint8 code) noexcept;

private:
    bool readHeader();

    Coding coding = Coding::none;
    juce::int64 dataStart = 0;
    int bytesPerFrame = 0;
    int validBits = 0;
    ChannelLayout channelLayout;
    juce::HeapBlock<juce::uint8> frames;
    int framesCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavCodingsReader)
};
