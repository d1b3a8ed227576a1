/*
 * Collects the new content in a hidden sibling file and moves it to the destination as the last
 * step. create() must come first, then write() or the stream from createOutput(), then
 * moveIntoPlace(). No handle is kept between calls: the path in partial is the shared state, and
 * while it is empty there is no hidden file to write or remove.
 */
#include "PendingDestinationFile.h"

#include "audio/FileConversionOutput.h"

#include <cerrno>
#include <cstring>

PendingDestinationFile::PendingDestinationFile (const juce::File& destinationToWrite, ExistingFile existingFile)
    : destination (destinationToWrite)
    , existing (existingFile)
{
}

PendingDestinationFile::~PendingDestinationFile()
{
    if (partial != juce::File() && ! movedIntoPlace)
        partial.deleteFile();
}

juce::Result PendingDestinationFile::fail (int errorNumber)
{
    return fail (errorNumber, std::strerror (errorNumber));
}

juce::Result PendingDestinationFile::fail (int errorNumber, const juce::String& reason)
{
    systemError = errorNumber;
    return juce::Result::fail ("Could not write " + destination.getFullPathName() + ": " + reason);
}

bool PendingDestinationFile::isNameTaken (const juce::File& file)
{
    return file.exists();
}

juce::Result PendingDestinationFile::create()
{
    target = destination;

    if (destination == juce::File() || ! destination.getParentDirectory().isDirectory())
        return fail (ENOENT);

    // Tested before the name check, so a folder is refused under either ExistingFile value and
    // reported as EISDIR.
    if (destination.isDirectory())
        return fail (EISDIR);

    if (destination.exists() && existing == ExistingFile::keep)
        return fail (EEXIST, "it exists");

    partial = destination.getSiblingFile ("." + destination.getFileName() + "." + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    if (const auto created = partial.create(); created.failed())
    {
        // Cleared so that the destructor deletes nothing and createOutput() returns nullptr.
        partial = juce::File();
        return fail (EACCES, created.getErrorMessage());
    }

    partialCleanup = std::make_unique<AbruptExitCleanup::Entry> (partial);
    return juce::Result::ok();
}

juce::Result PendingDestinationFile::write (const void* data, size_t numBytes)
{
    // Opening an existing file puts the stream at its end, so calls append: 100 bytes and then 50
    // leave 150.
    juce::FileOutputStream stream (partial, 16384);

    if (stream.failedToOpen() || ! stream.write (data, numBytes))
        return fail (EIO, stream.getStatus().getErrorMessage());

    // Bytes may still sit in the stream's buffer after a successful write(), so the status is
    // looked at again once they are flushed.
    stream.flush();

    if (stream.getStatus().failed())
        return fail (EIO, stream.getStatus().getErrorMessage());

    return juce::Result::ok();
}

std::unique_ptr<ConversionOutput> PendingDestinationFile::createOutput()
{
    if (partial == juce::File())
        return {};

    auto output = std::make_unique<FileConversionOutput> (partial);

    if (output->failedToOpen())
        return {};

    return output;
}

juce::Result PendingDestinationFile::moveIntoPlace()
{
    // Without a rename that refuses a taken name, the look comes just before it.
    if (existing == ExistingFile::keep && destination.exists())
        return fail (EEXIST, "a file of that name appeared meanwhile and was kept");

    // On failure movedIntoPlace stays false, and the destructor removes the hidden file.
    if (! partial.moveFileTo (destination))
        return fail (EACCES);

    movedIntoPlace = true;
    return juce::Result::ok();
}
