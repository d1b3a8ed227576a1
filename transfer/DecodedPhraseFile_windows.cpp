#include "DecodedPhraseFile.h"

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
    return createTemporaryPhraseFile (nameStart, file);
}

int DecodedPhraseFile::removeLeftovers (const juce::File&)
{
    return 0;
}
