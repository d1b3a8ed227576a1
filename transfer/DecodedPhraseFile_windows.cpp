#include "DecodedPhraseFile.h"

#include "audio/LoopShaper.h"

#include "TemporaryPhraseFile.h"

// Windows removes no file that a process holds open, and the temporary folder is the user's own; a
// leftover of a process that died is not looked for here.
DecodedPhraseFile::~DecodedPhraseFile()
{
    if (file != juce::File())
        file.deleteFile();
}

juce::Result DecodedPhraseFile::create (const juce::String& nameStart)
{
    if (const auto created = createTemporaryPhraseFile (nameStart, file); created.failed())
        return created;

    for (const auto* ending : { "", LoopShaper::decodedScratchEnding, LoopShaper::stretchedScratchEnding })
        cleanupEntries.add (new AbruptExitCleanup::Entry (file.getSiblingFile (file.getFileName() + ending)));

    return juce::Result::ok();
}

int DecodedPhraseFile::removeLeftovers (const juce::File&)
{
    return 0;
}
