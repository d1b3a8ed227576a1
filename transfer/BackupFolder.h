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
};
