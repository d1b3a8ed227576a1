#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The phrases the library window has read, kept on disk while the program runs so that an export or a
    drag of a slot that is known needs no second transfer. Each one is a file of its own in the private
    phrase folder (see createTemporaryPhraseFile: owner-only, in a folder only the user may enter); they
    are all removed by clear() (the pedal went away or changed) and when the cache goes.

    Message thread or one job at a time: not safe for two threads at once.
*/
class PhraseCache final
{
public:
    PhraseCache() = default;
    ~PhraseCache();

    /** Keeps the slot's phrase, replacing what was kept of it. Fails with the reason when no private file
        can be written; the slot then has nothing kept. */
    juce::Result store (juce::uint32 slot, const void* data, size_t numBytes);

    /** Writes a phrase into a new private file for adopt(); on any thread, as it touches no cache. */
    static juce::Result writePhraseFile (juce::uint32 slot, const void* data, size_t numBytes, juce::File& written);

    /** Keeps a file written by writePhraseFile as the slot's phrase, replacing what was kept of it. */
    void adopt (juce::uint32 slot, const juce::File& phraseFile);

    /** Keeps a copy of a file as the slot's phrase. */
    juce::Result storeCopyOf (juce::uint32 slot, const juce::File& phraseFile);

    /** The file that holds the slot's phrase, or File() when none is kept. */
    juce::File getFile (juce::uint32 slot) const;

    /** Forgets one slot, removing its file. */
    void forget (juce::uint32 slot);

    /** Removes every file. */
    void clear();

    int getNumKept() const noexcept { return files.size(); }

private:
    juce::HashMap<juce::uint32, juce::File> files;

    JUCE_DECLARE_NON_COPYABLE (PhraseCache)
};
