#pragma once

#include <juce_core/juce_core.h>

/** Removes whatever lies at the file's name (a link is removed, never followed) and creates the file
    afresh and empty, exclusively and readable by its owner only. */
juce::Result recreateOwnerOnlyFile (const juce::File& file);
