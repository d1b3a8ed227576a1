#pragma once

#include "audio/OwnerOnlyFile.h"

//==============================================================================
/**
    Where an import keeps the decoded phrase before it is sent: a file of its own, under a name that no
    other import uses, in a folder on disk that only the user can enter. Nobody else on the machine can
    read the phrase or plant a link under its name, and imports that run side by side (the window and the
    command line) never touch each other's file.

    The folder is "wavelift" in the user's cache folder ($XDG_CACHE_HOME, or ~/.cache), of mode 0700.
    When that cannot be had, it is a folder "wavelift-<uid>" of mode 0700 in the temporary folder (refused
    if someone else made it, or made it a link). $XDG_RUNTIME_DIR is not used: it lives in memory and is
    often too small for a long phrase. On Windows the user's temporary folder is already private.
*/

/** Makes sure the private folder exists and that only the user may enter it, and gives it. Fails with a
    reason when no private folder can be had. */
juce::Result getPrivatePhraseFolder (juce::File& folder);

/** Creates a new, empty file in the private folder, exclusively and readable by its owner only, named
    nameStart, a dash, a unique ending and ".wav". The caller removes it when done. */
juce::Result createTemporaryPhraseFile (const juce::String& nameStart, juce::File& phraseFile);
