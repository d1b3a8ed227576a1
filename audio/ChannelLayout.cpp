/*
 * Works out which speaker each channel of a reader carries. ChannelLayout::of asks the reader
 * itself if it is a Source, and otherwise picks a layout by the format's name, built from JUCE
 * channel sets or from fixed tables. Counts without a defined order end as unknown channels. The
 * list is cut or padded to the reader's channel count at the end, so the result can be indexed by
 * the reader's channels.
 */
#include "ChannelLayout.h"

namespace
{
using Set = juce::AudioChannelSet;
using Speaker = ChannelLayout::Speaker;

/** Mask bit b of a WAV file (and FFmpeg's channel b) is JUCE's channel type b + 1, up to the top back right. */
constexpr int numWaveMaskSpeakers = 18;

// Cuts surplus speakers and fills missing ones with unknown. A negative count becomes 0 before the
// cast, which would otherwise turn it into a huge size.
ChannelLayout withLength (std::vector<Speaker> speakers, int numChannels)
{
    speakers.resize ((size_t) juce::jmax (0, numChannels), ChannelLayout::unknown);
    return ChannelLayout (std::move (speakers));
}
} // namespace

//==============================================================================
ChannelLayout::ChannelLayout (std::vector<Speaker> speakersInOrder)
    : speakers (std::move (speakersInOrder))
{
}

ChannelLayout ChannelLayout::unknownChannels (int numChannels)
{
    return withLength ({}, numChannels);
}

ChannelLayout ChannelLayout::fromChannelSet (const juce::AudioChannelSet& channelSet)
{
    std::vector<Speaker> speakers;

    // Discrete channels are numbered, not placed, so they count as unknown, which the downmix
    // treats as a centre.
    for (const auto type : channelSet.getChannelTypes())
        speakers.push_back (type >= Set::discreteChannel0 ? unknown : type);

    return ChannelLayout (std::move (speakers));
}

ChannelLayout ChannelLayout::fromWaveChannelMask (juce::uint32 mask, int numChannels)
{
    if (mask == 0)
        return waveOrder (numChannels);

    std::vector<Speaker> speakers;

    // Each set bit takes up one channel, even a bit beyond the known speakers, so that later
    // channels keep their places. A mask of 0x3F with six channels gives types 1 to 6, which are L
    // R C LFE Ls Rs; 0x3 with four channels gives L R and two unknown.
    for (int bit = 0; bit < 32 && (int) speakers.size() < numChannels; ++bit)
        if ((mask & (1u << bit)) != 0)
            speakers.push_back (bit < numWaveMaskSpeakers ? (Speaker) (bit + 1) : unknown);

    return withLength (std::move (speakers), numChannels);
}

ChannelLayout ChannelLayout::waveOrder (int numChannels)
{
    switch (numChannels)
    {
        case 1:
            return fromChannelSet (Set::mono());
        case 2:
            return fromChannelSet (Set::stereo());
        case 3:
            return fromChannelSet (Set::createLCR());
        case 4:
            return fromChannelSet (Set::quadraphonic());
        case 5:
            return fromChannelSet (Set::create5point0());
        case 6:
            return fromChannelSet (Set::create5point1());
        case 7:
            return fromChannelSet (Set::create7point0SDDS());
        case 8:
            return fromChannelSet (Set::create7point1SDDS());
        default:
            return unknownChannels (numChannels);
    }
}

ChannelLayout ChannelLayout::vorbisOrder (int numChannels)
{
    switch (numChannels)
    {
        case 1:
            return ChannelLayout ({ Set::centre });
        case 2:
            return ChannelLayout ({ Set::left, Set::right });
        case 3:
            return ChannelLayout ({ Set::left, Set::centre, Set::right });
        case 4:
            return ChannelLayout ({ Set::left, Set::right, Set::leftSurround, Set::rightSurround });
        case 5:
            return ChannelLayout ({ Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround });
        case 6:
            return ChannelLayout ({ Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::LFE });
        case 7:
            return ChannelLayout ({ Set::left, Set::centre, Set::right, Set::leftSurroundSide, Set::rightSurroundSide, Set::centreSurround, Set::LFE });
        case 8:
            return ChannelLayout ({ Set::left, Set::centre, Set::right, Set::leftSurroundSide, Set::rightSurroundSide, Set::leftSurround, Set::rightSurround, Set::LFE });
        default:
            return unknownChannels (numChannels);
    }
}

ChannelLayout ChannelLayout::flacOrder (int numChannels)
{
    // Seven and eight need tables of their own: WAV's default has Lc and Rc there, which the
    // downmix takes at full level, while FLAC has back and side channels, which it takes lower.
    switch (numChannels)
    {
        case 7:
            return ChannelLayout ({ Set::left, Set::right, Set::centre, Set::LFE, Set::centreSurround, Set::leftSurroundSide, Set::rightSurroundSide });
        case 8:
            return ChannelLayout ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround, Set::rightSurround, Set::leftSurroundSide, Set::rightSurroundSide });
        default:
            return numChannels <= 6 ? waveOrder (numChannels) : unknownChannels (numChannels);
    }
}

ChannelLayout ChannelLayout::aiffOrder (int numChannels)
{
    // The fourth channel is the right front here but the LFE in WAV's order, so waveOrder would
    // drop it from the mix.
    if (numChannels == 6)
        return ChannelLayout ({ Set::left, Set::leftCentre, Set::centre, Set::right, Set::rightCentre, Set::centreSurround });

    return waveOrder (numChannels);
}

ChannelLayout ChannelLayout::of (juce::AudioFormatReader& reader)
{
    const auto numChannels = (int) reader.numChannels;

    const auto describe = [&]
    {
        // Asked before the name, because a reader that describes itself may carry the same format
        // name as one of JUCE's. The cast finds Source beside AudioFormatReader, though neither
        // class derives from the other.
        if (const auto* source = dynamic_cast<const Source*> (&reader))
            return source->describeChannels();

        const auto formatName = reader.getFormatName();

        // JUCE's WAV reader reads the channel mask of an extensible header, and otherwise gives WAV's default.
        if (formatName == "WAV file")
            return fromChannelSet (reader.getChannelLayout());

        if (formatName == "FLAC file" || formatName == "Ogg FLAC file")
            return flacOrder (numChannels);

        if (formatName == "Ogg-Vorbis file")
            return vorbisOrder (numChannels);

        if (formatName == "AIFF file")
            return aiffOrder (numChannels);

        return waveOrder (numChannels);
    };

    auto layout = describe();

    // getSpeaker does no range check, so a description that is too short or too long is made to
    // fit here.
    if (layout.size() != numChannels)
        return withLength (layout.speakers, numChannels);

    return layout;
}

juce::String ChannelLayout::getDescription() const
{
    juce::StringArray names;

    for (const auto speaker : speakers)
        names.add (speaker == unknown ? juce::String ("?") : Set::getAbbreviatedChannelTypeName (speaker));

    return names.joinIntoString (" ");
}
