#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

//==============================================================================
/**
    What each channel of an input carries, in the order its reader hands the channels out.

    The conversion mixes the channels by this meaning, never by their place (see ChannelDownmix), so
    every reader must say what its channels are. ChannelLayout::of is the one place that asks:

    - A reader of our own also derives from ChannelLayout::Source and returns its file's layout from
      describeChannels(), filled from what the file says: a WAV channel mask (fromWaveChannelMask) or
      WAV's default order (waveOrder), FFmpeg's channel layout, or the codec's fixed order (vorbisOrder
      for Vorbis and Opus, flacOrder, aiffOrder). A new reader does the same.
    - JUCE's own readers are described here from their format's name: WAV by the channel mask JUCE's
      reader found, or else WAV's default order; FLAC, Ogg Vorbis and AIFF by their codec's order; and so
      is FLAC in Ogg, by FLAC's.
    - Any other reader gets WAV's default order for its channel count.

    A channel whose meaning the file does not give is `unknown`. Speakers are JUCE's channel types, so
    that WAV's mask bits and FFmpeg's channels map onto them one for one.
*/
class ChannelLayout final
{
public:
    using Speaker = juce::AudioChannelSet::ChannelType;

    /** A channel whose meaning is not known. */
    static constexpr Speaker unknown = juce::AudioChannelSet::unknown;

    ChannelLayout() = default;
    explicit ChannelLayout (std::vector<Speaker> speakersInOrder);

    //==============================================================================
    /** Channels of which nothing is known. */
    static ChannelLayout unknownChannels (int numChannels);

    /** The speakers of a JUCE channel set, in its order (which is WAV's). */
    static ChannelLayout fromChannelSet (const juce::AudioChannelSet& channelSet);

    /** The speakers of a WAV channel mask's bits, lowest first: the first numChannels of them; channels
        beyond the mask's bits are unknown, and a mask of 0 means WAV's default order. */
    static ChannelLayout fromWaveChannelMask (juce::uint32 mask, int numChannels);

    /** WAV's order without a mask, as JUCE's WAV reader takes it: mono, stereo, L R C, quad, 5.0, 5.1, and
        the 7.0 and 7.1 with Lc and Rc; more channels are unknown. */
    static ChannelLayout waveOrder (int numChannels);

    /** Vorbis's order, which Opus's channel mapping family 1 shares: L C R for three, FL C FR Ls Rs LFE for
        six, FL C FR Ls Rs Lb Rb LFE for eight; more than eight are unknown. */
    static ChannelLayout vorbisOrder (int numChannels);

    /** FLAC's order: L R C, quad, 5.0, 5.1, 6.1 (with the back centre) and 7.1 (back and side pairs); more
        than eight are unknown. */
    static ChannelLayout flacOrder (int numChannels);

    /** AIFF's order for the counts it defines (L R C for three, quad for four, L Lc C R Rc S for six), and
        WAV's default order for the rest. */
    static ChannelLayout aiffOrder (int numChannels);

    /** The layout of the reader's channels (see the class's description); always reader.numChannels long. */
    static ChannelLayout of (juce::AudioFormatReader& reader);

    //==============================================================================
    int size() const noexcept { return (int) speakers.size(); }
    Speaker getSpeaker (int channel) const noexcept { return speakers[(size_t) channel]; }

    /** The speakers' short names in order, such as "L R C LFE Ls Rs". */
    juce::String getDescription() const;

    bool operator== (const ChannelLayout& other) const noexcept { return speakers == other.speakers; }
    bool operator!= (const ChannelLayout& other) const noexcept { return speakers != other.speakers; }

    //==============================================================================
    /** What a reader of our own implements beside juce::AudioFormatReader to give its channels' meaning. */
    class Source
    {
    public:
        virtual ~Source() = default;

        /** The layout of the file's channels, as many as the reader's numChannels. */
        virtual ChannelLayout describeChannels() const = 0;
    };

private:
    std::vector<Speaker> speakers;
};
