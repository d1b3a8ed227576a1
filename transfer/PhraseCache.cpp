/*
 * Turns phrase bytes in memory into private files on disk and remembers one shared handle per
 * slot. Writing is kept apart from the map, so a file can be written on one thread and handed over
 * with adopt() on another, while store() does both in one call. Erasing or replacing an entry only
 * lets go of the cache's handle.
 */
#include "PhraseCache.h"

juce::Result PhraseCache::writePhraseFile (juce::uint32 slot, const void* data, size_t numBytes, PhraseFile& written)
{
    auto phraseFile = std::make_shared<DecodedPhraseFile>();

    if (const auto created = phraseFile->create ("wavelift-library-slot-" + juce::String (slot)); created.failed())
        return created;

    // The file is the private one just made: it is filled in place, keeping its owner-only mode.
    const auto& file = phraseFile->getFile();
    juce::FileOutputStream stream (file);
    // A JUCE output stream opens an existing file at its end, hence the move to 0 before
    // truncating.
    auto filled = stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk() && stream.write (data, numBytes);

    if (filled)
    {
        stream.flush();
        filled = stream.getStatus().wasOk();
    }

    if (! filled)
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage());

    written = std::move (phraseFile);
    return juce::Result::ok();
}

juce::Result PhraseCache::store (juce::uint32 slot, const void* data, size_t numBytes)
{
    forget (slot);

    PhraseFile file;

    if (const auto written = writePhraseFile (slot, data, numBytes, file); written.failed())
        return written;

    files[slot] = std::move (file);
    return juce::Result::ok();
}

void PhraseCache::adopt (juce::uint32 slot, PhraseFile phraseFile)
{
    files[slot] = std::move (phraseFile);
}

juce::File PhraseCache::getFile (juce::uint32 slot) const
{
    const auto found = files.find (slot);
    // An adopted null pointer counts as nothing kept.
    return found != files.end() && found->second != nullptr ? found->second->getFile() : juce::File();
}

void PhraseCache::forget (juce::uint32 slot)
{
    files.erase (slot);
}

void PhraseCache::clear()
{
    files.clear();
}
