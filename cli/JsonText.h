#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    JSON that every parser reads, for list --json and info --json. JUCE's writer escapes a BEL as \a,
    which JSON does not have, and ends its lines in CRLF everywhere; a pedal's strings may hold any
    control character. Here every control character (C0, DEL and C1) is written as \u00XX, other text as
    UTF-8, and lines end in LF. Objects keep their properties' order, indented by two spaces.
*/
struct JsonText
{
    static juce::String write (const juce::var& value);
};
