#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Text that came from outside the program (a pedal's USB strings) made safe to show: on a terminal an
    escape sequence could retitle or clear it, and a line break could forge a line of output. Control
    characters (C0, DEL and C1) become visible escapes such as \x1b and \n, and a backslash is doubled so
    that an escape always means a control character and never the name's own text.
*/
struct PrintableText
{
    static juce::String escapeControlCharacters (const juce::String& text);
};
