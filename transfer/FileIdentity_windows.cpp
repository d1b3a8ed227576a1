/*
 * Opens each name, asks the system for the file's volume serial number and index, and calls the
 * files the same when these agree.
 */
#include "FileIdentity.h"

#ifndef NOMINMAX
    #define NOMINMAX
#endif

#include <windows.h>

namespace
{
/** Opens the file a name leads to (reparse points followed) without reading or locking it. */
bool readIdentity (const juce::File& file, BY_HANDLE_FILE_INFORMATION& information)
{
    // Access 0 is enough to ask for the file's information, and sharing everything leaves other
    // programs free to read, write or delete the file meanwhile. FILE_FLAG_BACKUP_SEMANTICS is
    // what lets a folder be opened as well.
    const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(),
                                       0,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr,
                                       OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr);

    if (handle == INVALID_HANDLE_VALUE)
        return false;

    const auto read = ::GetFileInformationByHandle (handle, &information) != 0;
    ::CloseHandle (handle);
    return read;
}
} // namespace

bool FileIdentity::isSameFile (const juce::File& first, const juce::File& second)
{
    BY_HANDLE_FILE_INFORMATION firstInformation, secondInformation;

    if (! readIdentity (first, firstInformation) || ! readIdentity (second, secondInformation))
        return false;

    // The index is one 64-bit number in two halves, and it identifies a file only within its
    // volume.
    return firstInformation.dwVolumeSerialNumber == secondInformation.dwVolumeSerialNumber
           && firstInformation.nFileIndexHigh == secondInformation.nFileIndexHigh
           && firstInformation.nFileIndexLow == secondInformation.nFileIndexLow;
}
