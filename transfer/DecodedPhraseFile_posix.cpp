/*
 * Creates, guards and clears away decoded copies with POSIX file calls. create() first runs
 * removeLeftovers(), then makes and locks a lock file, and only then the copy, whose name is the
 * lock file's without its ending. The open descriptor keeps the flock until the destructor closes
 * it. removeLeftovers() works from the lock files: it reads the owner's process id out of each
 * name and deletes the set only when the lock is free and that process is gone.
 */
#include "DecodedPhraseFile.h"

#include "TemporaryPhraseFile.h"
#include "audio/LoopShaper.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const juce::String lockEnding (".lock");

juce::Result failWithErrno (const juce::String& what, const juce::File& file, int errorNumber)
{
    return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (errorNumber)));
}

/** The process id in a lock file's name, start-PID-XXXXXX.wav.lock; 0 when the name is no such name. */
pid_t findOwnerId (const juce::String& lockName)
{
    const juce::String ending (".wav" + lockEnding);

    if (! lockName.endsWith (ending))
        return 0;

    const auto withoutEnding = lockName.dropLastCharacters (ending.length());
    // The 7 covers the dash and the six unique characters. For take-4321-Ab12Cd.wav.lock, 16
    // characters remain, the dash is at 9, and the text after the last dash before it is 4321.
    const auto uniquePartStart = withoutEnding.length() - 7;

    if (uniquePartStart < 2 || withoutEnding[uniquePartStart] != '-')
        return 0;

    const auto idText = withoutEnding.substring (0, uniquePartStart).fromLastOccurrenceOf ("-", false, false);

    // Nine digits at most, so that the number fits an int.
    if (idText.isEmpty() || ! idText.containsOnly ("0123456789") || idText.length() > 9)
        return 0;

    return (pid_t) idText.getIntValue();
}

// Signal 0 delivers nothing; kill only checks that the process exists and may be signalled.
bool processRuns (pid_t id)
{
    // EPERM: it runs, as another user.
    return ::kill (id, 0) == 0 || errno == EPERM;
}

bool lockWaiting (int fd)
{
    while (::flock (fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;

    return true;
}

/** Whether the descriptor still is the file of that name: a cleaner may have removed it between its
    creation and its lock. */
bool isStillNamed (int fd, const char* path)
{
    // Device and inode together identify a file, so a new file under the same name does not pass
    // for the locked one.
    struct stat opened, named;
    return ::fstat (fd, &opened) == 0 && ::lstat (path, &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}
} // namespace

//==============================================================================
DecodedPhraseFile::~DecodedPhraseFile()
{
    // The copy first: a copy is never without its lock file while it exists.
    if (file != juce::File())
        ::unlink (file.getFullPathName().toRawUTF8());

    if (lockFile != juce::File())
        ::unlink (lockFile.getFullPathName().toRawUTF8());

    // Closing gives up the lock, so it comes after both names are gone. The cleanup entries are
    // destroyed after this body and name their files until then.
    if (lockDescriptor >= 0)
        ::close (lockDescriptor);
}

juce::Result DecodedPhraseFile::create (const juce::String& nameStart)
{
    juce::File folder;

    if (const auto found = getPrivatePhraseFolder (folder); found.failed())
        return found;

    removeLeftovers (folder);

    auto start = juce::File::createLegalFileName (nameStart);

    if (start.endsWithIgnoreCase (".wav"))
        start = start.dropLastCharacters (4);

    const auto pathStart = folder.getFullPathName() + "/" + (start.isEmpty() ? juce::String ("wavelift") : start) + "-"
                           + juce::String ((juce::int64)::getpid()) + "-XXXXXX.wav";

    for (int attempt = 0; attempt < 10; ++attempt)
    {
        auto lockPath = (pathStart + lockEnding).toStdString();
        // Fills in the six X characters in place. The suffix length, 5 + 4 = 9, covers the
        // .wav.lock that follows them.
        const int fd = ::mkostemps (lockPath.data(), lockEnding.length() + 4, O_CLOEXEC);

        if (fd < 0)
            return failWithErrno ("Cannot create a file in the temporary folder", folder, errno);

        if (! lockWaiting (fd) || ! isStillNamed (fd, lockPath.c_str()))
        {
            ::close (fd);
            // The lock was not gained or its file is gone, so the next round starts with a fresh
            // unique name.
            continue;
        }

        const auto phrasePath = lockPath.substr (0, lockPath.size() - (size_t) lockEnding.length());
        const int phraseFd = ::open (phrasePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (phraseFd < 0)
        {
            // Saved first, as unlink and close may change errno.
            const auto error = errno;
            ::unlink (lockPath.c_str());
            ::close (fd);
            return failWithErrno ("Cannot create a file in the temporary folder", folder, error);
        }

        ::close (phraseFd);
        lockDescriptor = fd;
        lockFile = juce::File (juce::CharPointer_UTF8 (lockPath.c_str()));
        file = juce::File (juce::CharPointer_UTF8 (phrasePath.c_str()));

        // The lock file is not named here: after an abrupt exit it stays, and a later
        // removeLeftovers() deletes it.
        for (const auto* ending : { "", LoopShaper::decodedScratchEnding, LoopShaper::stretchedScratchEnding })
            cleanupEntries.add (new AbruptExitCleanup::Entry (file.getSiblingFile (file.getFileName() + ending)));

        return juce::Result::ok();
    }

    return juce::Result::fail ("Cannot create a file in the temporary folder " + folder.getFullPathName() + ": it was removed each time");
}

int DecodedPhraseFile::removeLeftovers (const juce::File& folder)
{
    int numRemoved = 0;

    for (const auto& lock : folder.findChildFiles (juce::File::findFiles, false, "*.wav" + lockEnding, juce::File::FollowSymlinks::no))
    {
        const auto ownerId = findOwnerId (lock.getFileName());

        if (ownerId <= 0)
            continue;

        const auto* lockPath = lock.getFullPathName().toRawUTF8();
        // O_NONBLOCK keeps the open from hanging if the name belongs to a FIFO.
        const int fd = ::open (lockPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            continue;

        // LOCK_NB makes a live owner's lock fail at once instead of waiting for it. This process's
        // own copies stay too, since its id is running.
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && ! processRuns (ownerId))
        {
            // The lock file goes last: if this is cut short, the next run still finds the
            // remaining files through it. A copy that is already gone only makes its unlink fail,
            // which does no harm.
            const auto phrase = lock.getFullPathName().dropLastCharacters (lockEnding.length());
            ::unlink (phrase.toRawUTF8());
            // The loop shaping's scratch files, beside the copy, went with their owner too.
            ::unlink ((phrase + LoopShaper::decodedScratchEnding).toRawUTF8());
            ::unlink ((phrase + LoopShaper::stretchedScratchEnding).toRawUTF8());
            ::unlink (lockPath);
            ++numRemoved;
        }

        ::close (fd);
    }

    return numRemoved;
}
