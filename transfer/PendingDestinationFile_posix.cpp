#include "PendingDestinationFile.h"

#include "DescriptorConversionOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** The bits the process's umask takes away from a new file. Read, not set and set back: that would
    change it for a moment under every other thread. */
mode_t readUmask()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

    for (const auto& line : lines)
        if (line.startsWith ("Umask:"))
            return (mode_t) std::strtol (line.fromFirstOccurrenceOf (":", false, false).trim().toRawUTF8(), nullptr, 8);

    return 022;
}

bool writeAll (int fd, const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return false;
        }

        bytes += written;
        numBytes -= (size_t) written;
    }

    return true;
}

/** Linux's protected_symlinks: in a folder that is sticky and world-writable, a link is followed only
    when it belongs to the user or to the folder's owner. */
bool mayFollow (const struct stat& link, const juce::File& linkFile)
{
    struct stat folder;

    if (::stat (linkFile.getParentDirectory().getFullPathName().toRawUTF8(), &folder) != 0)
        return false;

    const auto isSharedFolder = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return ! isSharedFolder || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

/** Moves the file into place unless the name is taken, in one step where the system has one. */
int renameWithoutReplacing (const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;

    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif

    // A hard link is never made over a name that is taken; file systems without links get a look just
    // before the rename, which leaves a moment open.
    if (::link (from, to) == 0)
    {
        ::unlink (from);
        return 0;
    }

    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
        return errno;

    if (PendingDestinationFile::isNameTaken (juce::File (juce::CharPointer_UTF8 (to))))
        return EEXIST;

    return ::rename (from, to) == 0 ? 0 : errno;
}
} // namespace

//==============================================================================
PendingDestinationFile::PendingDestinationFile (const juce::File& destinationToWrite, ExistingFile existingFile)
    : destination (destinationToWrite)
    , existing (existingFile)
{
}

PendingDestinationFile::~PendingDestinationFile()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (partial != juce::File() && ! movedIntoPlace)
        ::unlink (partial.getFullPathName().toRawUTF8());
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
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

juce::Result PendingDestinationFile::create()
{
    if (destination == juce::File())
        return fail (ENOENT);

    target = destination;
    struct stat info;
    auto exists = ::lstat (target.getFullPathName().toRawUTF8(), &info) == 0;

    if (! exists && errno != ENOENT)
        return fail (errno);

    if (exists && existing == ExistingFile::keep)
        return fail (EEXIST, "it exists");

    // As many links as the system itself follows before it gives up.
    for (int links = 0; exists && S_ISLNK (info.st_mode); ++links)
    {
        if (links == 40)
            return fail (ELOOP);

        if (! mayFollow (info, target))
            return fail (EACCES, "it is a link that belongs to another user in a shared folder; it is not followed");

        const auto next = target.getLinkedTarget();
        struct stat nextInfo;

        if (::lstat (next.getFullPathName().toRawUTF8(), &nextInfo) != 0)
        {
            // A link to nothing: the link itself is what gets replaced.
            if (errno == ENOENT)
                break;

            return fail (errno);
        }

        target = next;
        info = nextInfo;
    }

    if (exists && S_ISDIR (info.st_mode))
        return fail (EISDIR);

    if (exists && ! S_ISREG (info.st_mode) && ! S_ISLNK (info.st_mode))
        return fail (EINVAL, "it is not a regular file");

    targetExisted = exists && S_ISREG (info.st_mode);
    targetOwner = (juce::uint32) info.st_uid;
    targetGroup = (juce::uint32) info.st_gid;
    targetMode = (juce::uint32) (info.st_mode & 07777);

    // Beside the target, so that the final rename stays on one file system and replaces it in one step.
    auto partialPath = (target.getParentDirectory().getFullPathName() + "/." + target.getFileName() + ".XXXXXX").toStdString();
    descriptor = ::mkostemp (partialPath.data(), O_CLOEXEC);

    if (descriptor < 0)
        return fail (errno);

    partial = juce::File (juce::CharPointer_UTF8 (partialPath.c_str()));
    partialCleanup = std::make_unique<AbruptExitCleanup::Entry> (partial);
    return juce::Result::ok();
}

juce::Result PendingDestinationFile::write (const void* data, size_t numBytes)
{
    if (descriptor < 0)
        return fail (EBADF);

    if (! writeAll (descriptor, data, numBytes))
        return fail (errno);

    return juce::Result::ok();
}

std::unique_ptr<ConversionOutput> PendingDestinationFile::createOutput()
{
    if (descriptor < 0)
        return {};

    return std::make_unique<DescriptorConversionOutput> (partial, descriptor);
}

juce::Result PendingDestinationFile::moveIntoPlace()
{
    if (descriptor < 0)
        return fail (EBADF);

    // Once, before the rename: the name never stands for a file whose bytes are not on the disk yet.
    if (::fsync (descriptor) != 0)
        return fail (errno);

    auto modeSet = false;

    if (targetExisted)
    {
        // Only root may give a file away; anyone else keeps the file as their own, as an editor would.
        [[maybe_unused]] const auto chowned = ::fchown (descriptor, (uid_t) targetOwner, (gid_t) targetGroup);
        modeSet = ::fchmod (descriptor, (mode_t) targetMode) == 0;
    }
    else
    {
        modeSet = ::fchmod (descriptor, 0666 & ~readUmask()) == 0;
    }

    const auto modeError = errno;
    const auto closed = ::close (descriptor) == 0;
    const auto closeError = errno;
    descriptor = -1;

    if (! modeSet)
        return fail (modeError);

    if (! closed)
        return fail (closeError);

    const auto* from = partial.getFullPathName().toRawUTF8();
    const auto* to = target.getFullPathName().toRawUTF8();
    const auto renameError = existing == ExistingFile::keep ? renameWithoutReplacing (from, to)
                                                            : (::rename (from, to) == 0 ? 0 : errno);

    if (renameError == EEXIST)
        return fail (EEXIST, "a file of that name appeared meanwhile and was kept");

    if (renameError != 0)
        return fail (renameError);

    movedIntoPlace = true;
    return juce::Result::ok();
}
