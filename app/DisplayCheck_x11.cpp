#include "DisplayCheck.h"

#include <X11/Xlib.h>
#include <cstdlib>

namespace DisplayCheck
{
juce::String describeMissingDisplay()
{
    // The display the framework will open: DISPLAY, or the first local one when it is not set.
    const juce::String requested (std::getenv ("DISPLAY"));
    const auto displayName = requested.isNotEmpty() ? requested : juce::String (":0.0");

    if (auto* display = XOpenDisplay (displayName.toRawUTF8()))
    {
        XCloseDisplay (display);
        return {};
    }

    if (requested.isEmpty())
        return "Wavelift cannot open its window: DISPLAY is not set and no display answers at :0.0.";

    return "Wavelift cannot open its window: the display \"" + requested + "\" does not answer.";
}
} // namespace DisplayCheck
