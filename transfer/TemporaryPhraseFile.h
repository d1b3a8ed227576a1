#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Where an import keeps the decoded phrase before it is sent: "quillbox_tmp.wav" in a folder that only
    the user can enter, so that nobody else on the machine can read the phrase or plant a link under its
    name.

    On Windows the user's temporary folder is already private, and the file lies directly in it. Elsewhere
    the shared temporary folder is not: the file goes into $XDG_RUNTIME_DIR when that is a real folder of
    ours that nobody else may enter, otherwise into a folder "wavelift-<uid>" of mode 0700 that is made in
    the temporary folder (and refused if someone else made it, or made it a link).
*/

/** The name of the file inside the private folder. */
constexpr const char* temporaryPhraseFileName = "quillbox_tmp.wav";

/** Makes sure the private folder exists and gives the file's place in it; the file itself is made by
    the conversion (see recreateOwnerOnlyFile). Fails with a reason when no private folder can be had. */
juce::Result getTemporaryPhraseFile (juce::File& phraseFile);

/** Removes whatever lies at the file's name (a link is removed, never followed) and creates the file
    afresh and empty, exclusively and readable by its owner only. */
juce::Result recreateOwnerOnlyFile (const juce::File& file);
