#include "PhraseTransfer.h"

#if ! JUCE_WINDOWS
    #include <cerrno>
    #include <cstdlib>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

namespace PhraseTransfer
{
#if JUCE_WINDOWS

juce::Result writeFileInOneGo (const juce::File& destination, const void* data, size_t numBytes)
{
    const auto failure = juce::Result::fail ("Could not write " + destination.getFullPathName());

    if (destination == juce::File() || destination.isDirectory() || ! destination.getParentDirectory().isDirectory())
        return failure;

    juce::TemporaryFile partialFile (destination, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (partialFile.getFile(), 16384);

        if (stream.failedToOpen() || ! stream.write (data, numBytes))
            return failure;

        stream.flush();

        if (stream.getStatus().failed())
            return failure;
    }

    if (partialFile.getFile().getSize() != (juce::int64) numBytes || ! partialFile.overwriteTargetFileWithTemporary())
        return failure;

    return juce::Result::ok();
}

#else

namespace
{
    /** The file a path finally names: links are followed, as writing to a link writes to its target. A
        link whose target does not exist yet names that target. */
    juce::File followLinks (juce::File file)
    {
        // As many as the system itself follows before it gives up.
        for (int links = 0; links < 40 && file.isSymbolicLink(); ++links)
            file = file.getLinkedTarget();

        return file;
    }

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
} // namespace

juce::Result writeFileInOneGo (const juce::File& destination, const void* data, size_t numBytes)
{
    const auto failure = juce::Result::fail ("Could not write " + destination.getFullPathName());

    if (destination == juce::File())
        return failure;

    const auto target = followLinks (destination);

    if (target.isSymbolicLink() || target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return failure;

    struct stat existing;
    const auto targetExists = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;

    if (targetExists && ! S_ISREG (existing.st_mode))
        return failure;

    // Beside the target, so that the final rename stays on one file system and replaces it in one step.
    auto partialPath = (target.getParentDirectory().getFullPathName() + "/." + target.getFileName() + ".XXXXXX").toStdString();
    const int fd = ::mkostemp (partialPath.data(), O_CLOEXEC);

    if (fd < 0)
        return failure;

    auto written = writeAll (fd, data, numBytes) && ::fsync (fd) == 0;

    if (written)
    {
        if (targetExists)
        {
            // Only root may give a file away; anyone else keeps the file as their own, as an editor would.
            [[maybe_unused]] const auto chowned = ::fchown (fd, existing.st_uid, existing.st_gid);
            written = ::fchmod (fd, existing.st_mode & 07777) == 0;
        }
        else
        {
            written = ::fchmod (fd, 0666 & ~readUmask()) == 0;
        }
    }

    written = (::close (fd) == 0) && written;

    if (! written || ::rename (partialPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (partialPath.c_str());
        return failure;
    }

    return juce::Result::ok();
}

#endif
} // namespace PhraseTransfer
