#pragma once

#include "DecodedPhraseFile.h"

#include <map>
#include <memory>

//==============================================================================
/**
    The phrases the library window has read, kept on disk while the program runs so that an export or a
    drag of a slot that is known needs no second transfer. Each one is a private file of its own (see
    DecodedPhraseFile: owner-only, in a folder only the user may enter, and removed by the next run when
    this process dies without removing it); they are all removed by clear() (the pedal went away or
    changed) and when the cache goes.

    Message thread or one job at a time: not safe for two threads at once.
*/
class PhraseCache final
{
public:
    using PhraseFile = std::shared_ptr<DecodedPhraseFile>;

    PhraseCache() = default;

    /** Writes a phrase into a new private file for adopt(); on any thread, as it touches no cache. The file
        goes when the last holder of it lets go. */
    static juce::Result writePhraseFile (juce::uint32 slot, const void* data, size_t numBytes, PhraseFile& written);

    /** Keeps the slot's phrase, replacing what was kept of it. Fails with the reason when no private file
        can be written; the slot then has nothing kept. */
    juce::Result store (juce::uint32 slot, const void* data, size_t numBytes);

    /** Keeps a file written by writePhraseFile as the slot's phrase, replacing what was kept of it. */
    void adopt (juce::uint32 slot, PhraseFile phraseFile);

    /** The file that holds the slot's phrase, or File() when none is kept. */
    juce::File getFile (juce::uint32 slot) const;

    /** Forgets one slot, removing its file. */
    void forget (juce::uint32 slot);

    /** Removes every file. */
    void clear();

    int getNumKept() const noexcept { return (int) files.size(); }

private:
    std::map<juce::uint32, PhraseFile> files;

    JUCE_DECLARE_NON_COPYABLE (PhraseCache)
};
