/*
 * Maps slot numbers to file names and back, and sorts a folder's contents by that mapping. The
 * name fileFor builds is the measure for the rest: parseFileName accepts a name only if fileFor
 * gives it again, and findSkipped makes the same comparison to report near misses.
 * looksLikeSlotFile is the looser match that picks those near misses out.
 */
#include "BackupFolder.h"

namespace
{
/** slot-N.wav in any case, with any number of digits. */
bool looksLikeSlotFile (const juce::String& name, juce::uint32& slot)
{
    const auto lowerCase = name.toLowerCase();

    if (! lowerCase.startsWith ("slot-") || ! lowerCase.endsWith (".wav"))
        return false;

    const auto digits = lowerCase.substring (5, lowerCase.length() - 4);
    // Leading zeros go before the length check, so slot-0000000000007.wav still stands for slot 7.
    // All zeros leave an empty text, which reads as 0.
    const auto significant = digits.trimCharactersAtStart ("0");

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || significant.length() > 10)
        return false;

    const auto value = significant.getLargeIntValue();

    if (value > 0xFFFFFFFFll)
        return false;

    slot = (juce::uint32) value;
    return true;
}
} // namespace

juce::File BackupFolder::fileFor (const juce::File& folder, juce::uint32 slot)
{
    return folder.getChildFile (juce::String::formatted ("slot-%02u.wav", (unsigned int) slot));
}

bool BackupFolder::parseFileName (const juce::String& name, juce::uint32& slot)
{
    if (! name.startsWith ("slot-") || ! name.endsWith (".wav"))
        return false;

    const auto digits = name.substring (5, name.length() - 4);

    if (digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
        return false;

    // At most ten digits get here, so the value fits 64 bits and can be compared with the largest
    // 32-bit slot without overflow.
    const auto value = digits.getLargeIntValue();

    if (value > 0xFFFFFFFFll)
        return false;

    slot = (juce::uint32) value;

    // One name per slot: the one export --all writes.
    return fileFor (juce::File(), slot).getFileName() == name;
}

juce::Array<BackupFolder::Entry> BackupFolder::findPhrases (const juce::File& folder)
{
    juce::Array<Entry> entries;

    for (const auto& found : juce::RangedDirectoryIterator (folder, false, "slot-*.wav", juce::File::findFiles))
    {
        Entry entry;
        entry.file = found.getFile();

        if (parseFileName (entry.file.getFileName(), entry.slot))
            entries.add (entry);
    }

    // By number, since by name slot-100.wav would come before slot-20.wav.
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
               {
                   return a.slot < b.slot;
               });
    return entries;
}

juce::Array<BackupFolder::Skipped> BackupFolder::findSkipped (const juce::File& folder)
{
    juce::Array<Skipped> skipped;

    for (const auto& found : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        Skipped entry;
        entry.file = found.getFile();
        const auto name = entry.file.getFileName();

        if (! looksLikeSlotFile (name, entry.slot))
            continue;

        // A folder is reported as one even when its name is irregular too; a file with the exact
        // name is left to findPhrases.
        if (found.isDirectory())
            entry.reason = Skipped::Reason::notAFile;
        else if (fileFor (folder, entry.slot).getFileName() != name)
            entry.reason = Skipped::Reason::otherName;
        else
            continue;

        skipped.add (entry);
    }

    std::sort (skipped.begin(), skipped.end(), [] (const Skipped& a, const Skipped& b)
               {
                   return a.file.getFileName() < b.file.getFileName();
               });
    return skipped;
}
