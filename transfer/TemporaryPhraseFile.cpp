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

juce::Result getPrivatePhraseFolder (juce::File& folder)
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    return juce::Result::ok();
}

juce::Result createTemporaryPhraseFile (const juce::String& nameStart, juce::File& phraseFile)
{
    juce::File folder;
    getPrivatePhraseFolder (folder);

    const auto candidate = folder.getNonexistentChildFile (nameStart + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()), ".wav", false);

    if (const auto created = candidate.create(); created.failed())
        return created;

    phraseFile = candidate;
    return juce::Result::ok();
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

/** Makes the folder unless it is there, then makes sure it is private. */
juce::Result makePrivateFolder (const juce::File& folder)
{
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return failWithErrno ("Cannot create the temporary folder", folder, errno);

    return makeFolderPrivate (folder);
}

/** The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, otherwise ~/.cache. */
juce::String findCacheFolder()
{
    if (const char* cache = std::getenv ("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return juce::String (juce::CharPointer_UTF8 (cache));

    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] == '/')
        return juce::String (juce::CharPointer_UTF8 (home)) + "/.cache";

    return {};
}
} // namespace

juce::Result getPrivatePhraseFolder (juce::File& folder)
{
    // On disk, in the user's own cache: a phrase may be hundreds of megabytes.
    if (const auto cacheFolder = findCacheFolder(); cacheFolder.isNotEmpty())
    {
        if (::mkdir (cacheFolder.toRawUTF8(), 0700) == 0 || errno == EEXIST)
        {
            const juce::File ownFolder (cacheFolder + "/wavelift");

            if (makePrivateFolder (ownFolder).wasOk())
            {
                folder = ownFolder;
                return juce::Result::ok();
            }
        }
    }

    const auto ownFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("wavelift-" + juce::String ((juce::int64)::geteuid()));

    const auto result = makePrivateFolder (ownFolder);

    if (result.wasOk())
        folder = ownFolder;

    return result;
}

juce::Result createTemporaryPhraseFile (const juce::String& nameStart, juce::File& phraseFile)
{
    juce::File folder;

    if (const auto found = getPrivatePhraseFolder (folder); found.failed())
        return found;

    auto start = juce::File::createLegalFileName (nameStart);

    if (start.endsWithIgnoreCase (".wav"))
        start = start.dropLastCharacters (4);

    auto pathTemplate = (folder.getFullPathName() + "/" + (start.isEmpty() ? juce::String ("wavelift") : start) + "-XXXXXX.wav").toStdString();

    // Made here and now, under a name nobody has: no other import meets it, and nothing planted is followed.
    const int fd = ::mkostemps (pathTemplate.data(), 4, O_CLOEXEC);

    if (fd < 0)
        return failWithErrno ("Cannot create a file in the temporary folder", folder, errno);

    ::close (fd);
    phraseFile = juce::File (juce::String (juce::CharPointer_UTF8 (pathTemplate.c_str())));
    return juce::Result::ok();
}

#endif
