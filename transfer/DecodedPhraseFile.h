#pragma once

#include "AbruptExitCleanup.h"

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The decoded copy of one import, in the private folder (see createTemporaryPhraseFile), removed when
    this object goes. A process that dies (killed, crashed) cannot remove its copy, and phrases are
    large, so the next import removes the copies whose owner is gone.

    Telling a live owner from a dead one: the owner holds a lock for the copy's whole life on a small file
    beside it (the copy's name plus ".lock"; a lock on the copy itself would not last, as the converter
    creates the copy afresh), and puts its process id in both names. A copy is removed only when its lock
    can be taken and no process of that id runs: the lock alone would not see an owner between creating
    its lock file and locking it, and the id alone is unsafe, as ids are reused and mean nothing to a
    process in another pid namespace.
*/
class DecodedPhraseFile final
{
public:
    DecodedPhraseFile() = default;

    /** Removes the copy and its lock file. */
    ~DecodedPhraseFile();

    /** Removes the copies that dead processes left, then creates a new, empty one of this process, named
        nameStart (less any ".wav"), the process id, a unique ending and ".wav". */
    juce::Result create (const juce::String& nameStart);

    const juce::File& getFile() const noexcept { return file; }

    /** Removes from the folder every copy whose owner has died; gives how many. */
    static int removeLeftovers (const juce::File& folder);

private:
    juce::File file;
    juce::File lockFile;

    // The copy and the loop shaping's scratch files beside it, for a program that is ended at once.
    juce::OwnedArray<AbruptExitCleanup::Entry> cleanupEntries;
    int lockDescriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (DecodedPhraseFile)
};
