#pragma once

#include "AbruptExitCleanup.h"
#include "audio/ConversionOutput.h"

#include <juce_core/juce_core.h>

//==============================================================================
/**
    The hidden file beside a destination that becomes it once it is complete, so that after any failure
    the destination holds what it held before.

    It is created first, before anything is read from the pedal, so that a destination that cannot be
    written (a missing or read-only folder, no permission) is found while nothing has moved yet. Every
    failure carries the system's reason.

    A link at the destination is written through to the file it names, which keeps its permission bits,
    but only where the system itself would follow it: a link whose target does not exist is replaced,
    never followed (in a shared folder someone else may have planted it to make us create a file of their
    choosing), and a link that another user owns in a sticky world-writable folder such as /tmp is
    refused, as Linux's protected_symlinks refuses it to open().

    Unless existing files are to be replaced, a name that is taken is refused: when the file is created,
    and again in the step that moves it into place, which never replaces a file that appeared meanwhile.
*/
class PendingDestinationFile final
{
public:
    enum class ExistingFile
    {
        keep, ///< refuse a destination that is there, whatever it is
        replace ///< replace a file that is there (a folder or a device never)
    };

    PendingDestinationFile (const juce::File& destination, ExistingFile existingFile);

    /** Removes the hidden file unless it was moved into place. */
    ~PendingDestinationFile();

    /** Creates the hidden file beside the destination. */
    juce::Result create();

    /** Writes all the bytes after those written before. */
    juce::Result write (const void* data, size_t numBytes);

    /** A stream that writes the hidden file from its start, for a conversion that writes its output there
        itself; nullptr unless create() succeeded. Write through either this or write(), and let the
        stream go before moveIntoPlace(). */
    std::unique_ptr<ConversionOutput> createOutput();

    /** Makes sure every byte written is on the disk, then moves the complete file into place. */
    juce::Result moveIntoPlace();

    /** The system's error number of the call that failed last, 0 when none did. EEXIST means the name
        was taken and ExistingFile::keep refused it. */
    int getSystemError() const noexcept { return systemError; }

    /** Whether anything at all has this name, a link that leads nowhere included. */
    static bool isNameTaken (const juce::File& file);

private:
    juce::Result fail (int errorNumber);
    juce::Result fail (int errorNumber, const juce::String& reason);

    juce::File destination;
    ExistingFile existing;

    juce::File target; ///< the destination after the links that are followed
    juce::File partial;
    std::unique_ptr<AbruptExitCleanup::Entry> partialCleanup;
    int descriptor = -1;
    bool targetExisted = false;
    juce::uint32 targetOwner = 0, targetGroup = 0, targetMode = 0;
    bool movedIntoPlace = false;
    int systemError = 0;

    JUCE_DECLARE_NON_COPYABLE (PendingDestinationFile)
};
