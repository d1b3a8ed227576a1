#include "TemporaryPhraseFile.h"

#if ! JUCE_WINDOWS
    #include <cerrno>
    #include <cstdlib>
    #include <cstring>
    #include <fcntl.h>
    #include <sys/stat.h>
    #include <unistd.h>
#endif

#if JUCE_WINDOWS

juce::Result getTemporaryPhraseFile (juce::File& phraseFile)
{
    phraseFile = juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()
                             + "/" + temporaryPhraseFileName);
    return juce::Result::ok();
}

juce::Result recreateOwnerOnlyFile (const juce::File& file)
{
    if (! file.deleteFile())
        return juce::Result::fail ("Could not remove " + file.getFullPathName());

    return file.create();
}

#else

namespace
{
juce::Result failWithErrno (const juce::String& what, const juce::File& file, int errorNumber)
{
    return juce::Result::fail (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (errorNumber)));
}

/** Opens the folder without following a link, and makes sure that it is ours and that only we may
    enter it. A folder of ours that others may enter is closed to them first. */
juce::Result makeFolderPrivate (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
        return failWithErrno ("Cannot open the temporary folder", folder, errno);

    struct stat info;
    auto result = juce::Result::ok();

    if (::fstat (fd, &info) != 0)
        result = failWithErrno ("Cannot examine the temporary folder", folder, errno);
    else if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        result = juce::Result::fail ("The temporary folder " + folder.getFullPathName() + " belongs to someone else");
    else if ((info.st_mode & 0777) != 0700 && ::fchmod (fd, 0700) != 0)
        result = failWithErrno ("Cannot make the temporary folder private", folder, errno);

    ::close (fd);
    return result;
}

/** The session folder that the login manager makes for us, if it is one that only we may enter. */
bool isUsableRuntimeFolder (const char* path)
{
    if (path == nullptr || path[0] != '/')
        return false;

    struct stat info;

    return ::lstat (path, &info) == 0
           && S_ISDIR (info.st_mode)
           && info.st_uid == ::geteuid()
           && (info.st_mode & 0777) == 0700;
}
} // namespace

juce::Result getTemporaryPhraseFile (juce::File& phraseFile)
{
    if (const char* runtimeFolder = std::getenv ("XDG_RUNTIME_DIR"); isUsableRuntimeFolder (runtimeFolder))
    {
        phraseFile = juce::File (juce::String (juce::CharPointer_UTF8 (runtimeFolder)) + "/" + temporaryPhraseFileName);
        return juce::Result::ok();
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("wavelift-" + juce::String ((juce::int64)::geteuid()));

    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return failWithErrno ("Cannot create the temporary folder", folder, errno);

    const auto result = makeFolderPrivate (folder);

    if (result.wasOk())
        phraseFile = juce::File (folder.getFullPathName() + "/" + temporaryPhraseFileName);

    return result;
}

juce::Result recreateOwnerOnlyFile (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();

    if (::unlink (path) != 0 && errno != ENOENT)
        return failWithErrno ("Cannot remove", file, errno);

    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return failWithErrno ("Cannot create", file, errno);

    ::close (fd);
    return juce::Result::ok();
}

#endif
