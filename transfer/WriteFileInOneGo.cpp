/*
 * Writes a block of memory to disk as one file through PendingDestinationFile: create it, write
 * it, move it into place, and return the first failure.
 */
#include "PendingDestinationFile.h"
#include "PhraseTransfer.h"

namespace PhraseTransfer
{
juce::Result writeFileInOneGo (const juce::File& destination, const void* data, size_t numBytes)
{
    PendingDestinationFile file (destination, PendingDestinationFile::ExistingFile::replace);

    if (const auto created = file.create(); created.failed())
        return created;

    if (const auto written = file.write (data, numBytes); written.failed())
        return written;

    return file.moveIntoPlace();
}
} // namespace PhraseTransfer
