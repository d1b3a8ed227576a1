/*
 * Asks JUCE in turn whether the path is a folder, exists as a file and opens for reading; only a
 * failed open sets reason.
 */
#include "InputFileCheck.h"

InputFileCheck::Problem InputFileCheck::check (const juce::File& file, juce::String& kind, juce::String& reason)
{
    juce::ignoreUnused (kind);

    if (file.isDirectory())
        return Problem::folder;

    if (! file.existsAsFile())
        return Problem::missing;

    if (juce::FileInputStream stream (file); stream.failedToOpen())
    {
        reason = stream.getStatus().getErrorMessage();
        return Problem::unreadable;
    }

    return Problem::none;
}
