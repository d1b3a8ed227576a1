#pragma once

#include "WrappedAudioFormat.h"

//==============================================================================
/**
    Another format's reader under a longer list of extensions, with that format's name.

    JUCE's readers know more than their extensions admit: its AIFF reader reads AIFF-C of the
    uncompressed kinds ('NONE', 'twos', 'sowt', 'fl32') though it claims only ".aiff .aif", and its Ogg
    Vorbis reader reads the ".oga" that the freedesktop names give Ogg audio. Keeping the reader's own
    format name keeps every rule the converter has for that format. It cannot write.
*/
class AudioFormatWithExtensions final : public WrappedAudioFormat
{
public:
    AudioFormatWithExtensions (std::unique_ptr<juce::AudioFormat> formatToWrap, const juce::StringArray& extensions)
        : WrappedAudioFormat (std::move (formatToWrap), extensions)
    {
    }
};
