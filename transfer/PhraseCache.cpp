#include "PhraseCache.h"

#include "TemporaryPhraseFile.h"

PhraseCache::~PhraseCache()
{
    clear();
}

juce::Result PhraseCache::writePhraseFile (juce::uint32 slot, const void* data, size_t numBytes, juce::File& written)
{
    juce::File file;

    if (const auto created = createTemporaryPhraseFile ("wavelift-library-slot-" + juce::String (slot), file); created.failed())
        return created;

    // The file is the private one just made: it is filled in place, keeping its owner-only mode.
    juce::FileOutputStream stream (file);

    auto filled = stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk() && stream.write (data, numBytes);

    if (filled)
    {
        stream.flush();
        filled = stream.getStatus().wasOk();
    }

    if (! filled)
    {
        file.deleteFile();
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage());
    }

    written = file;
    return juce::Result::ok();
}

void PhraseCache::adopt (juce::uint32 slot, const juce::File& phraseFile)
{
    forget (slot);
    files.set (slot, phraseFile);
}

juce::Result PhraseCache::store (juce::uint32 slot, const void* data, size_t numBytes)
{
    forget (slot);

    juce::File file;

    if (const auto written = writePhraseFile (slot, data, numBytes, file); written.failed())
        return written;

    files.set (slot, file);
    return juce::Result::ok();
}

juce::Result PhraseCache::storeCopyOf (juce::uint32 slot, const juce::File& phraseFile)
{
    juce::MemoryBlock bytes;

    if (! phraseFile.loadFileAsData (bytes))
    {
        forget (slot);
        return juce::Result::fail ("Cannot read " + phraseFile.getFullPathName());
    }

    return store (slot, bytes.getData(), bytes.getSize());
}

juce::File PhraseCache::getFile (juce::uint32 slot) const
{
    return files.contains (slot) ? files[slot] : juce::File();
}

void PhraseCache::forget (juce::uint32 slot)
{
    if (files.contains (slot))
    {
        files[slot].deleteFile();
        files.remove (slot);
    }
}

void PhraseCache::clear()
{
    for (juce::HashMap<juce::uint32, juce::File>::Iterator entry (files); entry.next();)
        entry.getValue().deleteFile();

    files.clear();
}
