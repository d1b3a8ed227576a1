#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Where a phrase read from the pedal goes: told its length before its first byte arrives, then given
    its pieces in order. A false answer ends the reading (see PhraseTransfer::readPhrase).
*/
struct PhraseDestination
{
    virtual ~PhraseDestination() = default;

    /** The phrase has this many bytes; false refuses it before any of them is read. */
    virtual bool prepare (juce::uint32 numBytes) = 0;

    /** The next piece of the phrase; false ends the reading. */
    virtual bool take (const juce::uint8* data, juce::uint32 numBytes) = 0;
};
