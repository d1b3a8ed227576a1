#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Text that came from outside the program (a pedal's USB strings) made safe to show: on a terminal an
    escape sequence could retitle or clear it, and a line break could forge a line of output. Control
    characters (C0, DEL and C1) become visible escapes such as \x1b and \n, and a backslash is doubled so
    that an escape always means a control character and never the name's own text.

    Where the backslash separates a path's folders (Windows, whose names hold no control characters),
    doubling it would only garble every path: doubleBackslashes false leaves it as it is.
*/
struct PrintableText
{
    static juce::String escapeControlCharacters (const juce::String& text, bool doubleBackslashes = true);
};
