#include "DisplayCheck.h"

namespace DisplayCheck
{
// Windows and macOS always give a desktop session's programs their display.
juce::String describeMissingDisplay()
{
    return {};
}
} // namespace DisplayCheck
