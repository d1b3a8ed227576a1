#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The folder export --all writes and import --all reads back: one file per slot that held a phrase,
    named slot-NN.wav after its slot (two digits at least, from 00).
*/
struct BackupFolder
{
    struct Entry
    {
        juce::uint32 slot = 0;
        juce::File file;
    };

    /** The file of a slot in the folder. */
    static juce::File fileFor (const juce::File& folder, juce::uint32 slot);

    /** The slot a file's name stands for; false for any other name (slot-7.wav, slot-007.wav, take.wav). */
    static bool parseFileName (const juce::String& name, juce::uint32& slot);

    /** The slot files in the folder, by slot. Anything else in it is left alone. */
    static juce::Array<Entry> findPhrases (const juce::File& folder);

    /** What in the folder looks like a slot file, but is not read back, and why. */
    struct Skipped
    {
        enum class Reason
        {
            notAFile, ///< a folder by a slot file's name
            otherName ///< a name export --all does not write: other case, other number of digits
        };

        juce::File file;
        Reason reason = Reason::otherName;
        juce::uint32 slot = 0; ///< the slot the name stands for
    };

    /** Every entry named slot-NN.wav in any case and with any number of digits that findPhrases leaves
        out, by name, so that a restore can say what it did not take. */
    static juce::Array<Skipped> findSkipped (const juce::File& folder);
};
