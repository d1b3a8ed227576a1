#pragma once

#include "ChannelLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

//==============================================================================
/**
    What the readers of uncompressed files that JUCE's readers refuse share (WavCodingsReader,
    AiffCodingsReader): the samples of one coding, interleaved from a known start to a known number of
    frames, handed out exactly.

    Integers come out as integers of their own width, so that a pedal of that width and rate gets them
    unchanged; integers whose valid bits leave part of their container unused (12 bits in 16, 20 in 24)
    hold them at the top, the bits below dropped, and their width is the valid bits; A-law and mu-law expand to the 16-bit values G.711 defines, handed out as integers; 32-bit
    floating point comes out as it is, and 64-bit floating point as 32-bit floating point.

    A read that reaches past the end of the file fails, so that a file shorter than its header says is
    not taken for a complete one.
*/
class PcmCodingsReader : public juce::AudioFormatReader,
                         public ChannelLayout::Source
{
public:
    enum class Coding
    {
        none,
        integer,
        float32,
        float64,
        aLaw,
        muLaw
    };

    ~PcmCodingsReader() override;

    bool isOpen() const noexcept { return layout.coding != Coding::none; }
    Coding getCoding() const noexcept { return layout.coding; }

    bool readSamples (int* const* destChannels,
                      int numDestChannels,
                      int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile,
                      int numSamples) override;

    /** The 16-bit linear value of a G.711 code. */
    static int expandALaw (juce::uint8 code) noexcept;
    static int expandMuLaw (juce::uint8 code) noexcept;

    ChannelLayout describeChannels() const override { return layout.channels; }

    /** More channels than any file of these codings has; it keeps a frame's size far from overflowing. */
    static constexpr int maxChannels = 1024;

protected:
    PcmCodingsReader (juce::InputStream* sourceStream, const juce::String& formatName);

    /** Where and how a header says the samples lie. */
    struct Layout
    {
        Coding coding = Coding::none;
        int bytesPerSample = 0;
        bool bigEndian = false;
        bool unsignedBytes = false; // 8-bit integers with 128 for zero, as WAV has them
        int validBits = 0; // of an integer, when fewer than its container's
        int numChannels = 0;
        ChannelLayout channels;
        double sampleRate = 0.0;
        juce::int64 dataStart = 0;
        juce::int64 numFrames = 0;
    };

    /** Takes the layout a header found; false, and the reader stays closed, when no read could use it. */
    bool useLayout (const Layout& layoutFound);

    /** The whole frames from the data's start to the end of the stream: the length of a file whose writer
        could not go back to fill in its sizes. */
    juce::int64 countFramesToTheEnd (juce::int64 dataStart, int bytesPerFrame) const;

private:
    void decode (const juce::uint8* source, int* dest, int numFrames) const noexcept;

    Layout layout;
    int bytesPerFrame = 0;
    juce::HeapBlock<juce::uint8> frames;
    int framesCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PcmCodingsReader)
};
