/*
 * Checks where decoded phrases are stored on disk, who may read them, and when leftovers are
 * removed. The fixture points TMPDIR, XDG_CACHE_HOME and HOME into a scratch folder and unsets
 * XDG_RUNTIME_DIR, so getPrivatePhraseFolder chooses among places the test controls. The tests
 * then plant links, folders with other permissions and abandoned copies there, and look at the
 * file system afterwards. The last test plays several owners at once, using process ids and file
 * locks, to see which copies a new DecodedPhraseFile clears away.
 */
#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"
#include "audio/LoopShaper.h"
#include "transfer/DecodedPhraseFile.h"
#include "transfer/TemporaryPhraseFile.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** Sets or clears an environment variable for the length of a test. */
class ScopedEnvironment final
{
public:
    // An empty value unsets the variable, so this class cannot set one to an empty string. The
    // name is kept as a bare pointer and used again in the destructor, so it must outlive the
    // object; the string literals passed here do.
    ScopedEnvironment (const char* nameToSet, const juce::String& value)
        : name (nameToSet)
    {
        // Copies the text, because the pointer getenv returns may no longer be valid once setenv
        // or unsetenv has changed the variable.
        if (const char* previous = std::getenv (name))
            previousValue = std::string (previous);

        if (value.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, value.toRawUTF8(), 1);
    }

    // Puts back what the constructor found. Objects for the same variable can be nested: they are
    // destroyed in reverse order, so a test's own setting gives way to the fixture's, and that one
    // to the original.
    ~ScopedEnvironment()
    {
        if (previousValue.has_value())
            ::setenv (name, previousValue->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    // Empty if the variable was not set at all, which is different from being set to an empty
    // string.
    std::optional<std::string> previousValue;
};

// The name expected in the temporary folder, for example "wavelift-1000" for user id 1000. The id
// keeps users who share a temporary folder apart.
juce::String ownFolderName()
{
    return "wavelift-" + juce::String ((juce::int64)::geteuid());
}

uid_t getOwner (const juce::File& file)
{
    // lstat describes a link itself rather than its target, so a link to somebody's file is not
    // mistaken for the file. If the call fails the result is (uid_t) -1, which compares unequal to
    // the user's own id.
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_uid : (uid_t) -1;
}

bool isRegularFile (const juce::File& file)
{
    // Again lstat: a link that leads to a regular file gives false, which is how the tests notice
    // a planted link that is still in place.
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** A temporary folder, a cache folder and a home of the test's own, and no session folder. */
struct TemporaryPhraseFileTest : public ::testing::Test
{
    // Has to come first, because the members below take their paths from it. Members are destroyed
    // in reverse order, so the environment is restored before this object goes.
    ScratchFolder scratch;
    ScopedEnvironment temporaryFolder { "TMPDIR", scratch.getFolder().getFullPathName() };
    // The empty value unsets the variable, whatever the session running the tests has put there.
    ScopedEnvironment noRuntimeFolder { "XDG_RUNTIME_DIR", {} };
    ScopedEnvironment cacheFolder { "XDG_CACHE_HOME", scratch.getFile ("cache").getFullPathName() };
    ScopedEnvironment home { "HOME", scratch.getFile ("home").getFullPathName() };
    // The place expected first, then the one expected when neither a cache nor a home folder can
    // be used. These are just paths: a test that wants either folder to exist beforehand creates
    // it.
    juce::File ownFolder = scratch.getFile ("cache").getChildFile ("wavelift");
    juce::File fallbackFolder = scratch.getFile (ownFolderName());
};
} // namespace

//==============================================================================
TEST_F (TemporaryPhraseFileTest, LiesInAFolderOnlyTheUserCanEnter)
{
    juce::File folder;
    const auto result = getPrivatePhraseFolder (folder);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (folder, ownFolder);
    EXPECT_TRUE (ownFolder.isDirectory());
    EXPECT_EQ (getModeBits (ownFolder), 0700);
    EXPECT_EQ (getOwner (ownFolder), ::geteuid());

    // Asking again finds the same folder.
    juce::File again;
    // The second call meets a folder that already exists and must accept it rather than fail or
    // choose another.
    EXPECT_TRUE (getPrivatePhraseFolder (again).wasOk());
    EXPECT_EQ (again, folder);
}

TEST_F (TemporaryPhraseFileTest, AFolderOfOursThatOthersMayEnterIsClosedToThem)
{
    ASSERT_TRUE (ownFolder.createDirectory().wasOk());
    // Set explicitly, since the mode of a newly made folder depends on the umask of whoever runs
    // the test.
    ASSERT_EQ (::chmod (ownFolder.getFullPathName().toRawUTF8(), 0777), 0);

    juce::File folder;
    ASSERT_TRUE (getPrivatePhraseFolder (folder).wasOk());
    // The folder belongs to the user, so its permissions are tightened and it stays in use. One
    // that belongs to somebody else is refused, as a later test shows.
    EXPECT_EQ (getModeBits (ownFolder), 0700);
}

TEST_F (TemporaryPhraseFileTest, ALinkPlantedAsTheFolderIsNeverFollowed)
{
    const auto elsewhere = scratch.getFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    // A known mode that differs from 0700: if a link were followed and its target closed to
    // others, the check below would see the change.
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0755), 0);

    // Planted where the cache's folder belongs, and where the temporary folder's would be.
    for (const auto& place : { ownFolder, fallbackFolder })
    {
        ASSERT_TRUE (place.getParentDirectory().createDirectory().wasOk());
        // Makes a link at place that points to elsewhere; false means that nothing already there
        // is overwritten. Both places are taken, because with just one of them blocked the other
        // could still serve and the call might succeed.
        ASSERT_TRUE (elsewhere.createSymbolicLink (place, false));
    }

    juce::File folder;
    EXPECT_TRUE (getPrivatePhraseFolder (folder).failed());
    EXPECT_EQ (getModeBits (elsewhere), 0755);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // With the cache's place free again, its own folder is made there.
    ASSERT_TRUE (ownFolder.deleteFile());
    ASSERT_TRUE (getPrivatePhraseFolder (folder).wasOk());
    EXPECT_EQ (folder, ownFolder);
    EXPECT_FALSE (ownFolder.isSymbolicLink());
}

TEST_F (TemporaryPhraseFileTest, AFolderSomeoneElseMadeIsRefused)
{
    // With neither a cache nor a home folder named, the temporary folder is the one candidate
    // left, so the result depends on the folder prepared there.
    ScopedEnvironment noCache ("XDG_CACHE_HOME", {});
    ScopedEnvironment noHome ("HOME", {});
    ASSERT_TRUE (fallbackFolder.createDirectory().wasOk());

    // Any id other than the user's own will do, and (gid_t) -1 leaves the group alone. Giving a
    // folder away is normally reserved for root, so the test is skipped for other users.
    if (::chown (fallbackFolder.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1) != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";

    juce::File folder;
    EXPECT_TRUE (getPrivatePhraseFolder (folder).failed());
}

TEST_F (TemporaryPhraseFileTest, TheFolderIsOnDiskInTheUsersCacheNeverInTheSessionFolder)
{
    // A session folder of the kind the login manager makes: private, but in memory and small.
    const auto runtimeFolder = scratch.getFile ("run-user");
    ASSERT_TRUE (runtimeFolder.createDirectory().wasOk());
    // Private, as a real session folder is, so that it cannot be passed over merely for its
    // permissions.
    ASSERT_EQ (::chmod (runtimeFolder.getFullPathName().toRawUTF8(), 0700), 0);
    ScopedEnvironment session ("XDG_RUNTIME_DIR", runtimeFolder.getFullPathName());

    const auto homeFolder = scratch.getFile ("home");
    ASSERT_TRUE (homeFolder.createDirectory().wasOk());
    const auto aFile = scratch.getFile ("a-file");
    // No folder can be made beneath a regular file, so naming this one as the cache makes creation
    // fail and forces the next choice.
    ASSERT_TRUE (aFile.replaceWithText ("not a folder"));

    struct Case
    {
        const char* name;
        juce::String cacheHome;
        juce::String homeFolder;
        juce::File expected;
    };

    // An empty entry unsets its variable. The second and third cases expect the same folder, so
    // the third finds the one that the second made. The last leaves the home unset as well, so
    // that the temporary folder is what remains after the cache fails.
    const std::vector<Case> cases {
        { "the cache folder named", scratch.getFile ("cache").getFullPathName(), homeFolder.getFullPathName(), ownFolder },
        { "the cache folder in the home", {}, homeFolder.getFullPathName(), homeFolder.getChildFile (".cache/wavelift") },
        { "a relative cache folder is no cache folder", "relative/cache", homeFolder.getFullPathName(), homeFolder.getChildFile (".cache/wavelift") },
        { "no cache and no home", {}, {}, fallbackFolder },
        { "a cache that is a file", aFile.getFullPathName(), {}, fallbackFolder },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ScopedEnvironment cache ("XDG_CACHE_HOME", testCase.cacheHome);
        ScopedEnvironment homeHere ("HOME", testCase.homeFolder);

        juce::File folder;
        ASSERT_TRUE (getPrivatePhraseFolder (folder).wasOk());
        EXPECT_EQ (folder, testCase.expected);
        EXPECT_EQ (getModeBits (folder), 0700);
        // Checked after each case: nothing may appear in the session folder, not even on the way
        // to another choice.
        EXPECT_EQ (runtimeFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST_F (TemporaryPhraseFileTest, EveryImportGetsANewFileOfItsOwn)
{
    struct Case
    {
        juce::String nameStart;
        juce::String expectedStart;
    };

    std::vector<juce::File> made;

    // The repeated name must give two different files. A trailing ".wav" moves behind the unique
    // part instead of appearing twice, and "../../escape" loses its slashes but keeps its dots, so
    // it becomes a plain name that cannot lead out of the folder.
    for (const auto& testCase : { Case { "wavelift", "wavelift-" },
                                  Case { "wavelift", "wavelift-" },
                                  Case { "wavelift-cli-77.wav", "wavelift-cli-77-" },
                                  Case { "../../escape", "....escape-" } })
    {
        SCOPED_TRACE (testCase.nameStart);
        juce::File file;
        ASSERT_TRUE (createTemporaryPhraseFile (testCase.nameStart, file).wasOk());

        EXPECT_EQ (file.getParentDirectory(), ownFolder);
        EXPECT_TRUE (file.getFileName().startsWith (testCase.expectedStart)) << file.getFileName();
        EXPECT_TRUE (file.getFileName().endsWith (".wav")) << file.getFileName();
        EXPECT_TRUE (isRegularFile (file));
        // The file exists from the start, though empty, so its name is already taken when the next
        // one is made.
        EXPECT_EQ (file.getSize(), 0);
        EXPECT_EQ (getModeBits (file), 0600);
        EXPECT_EQ (std::find (made.begin(), made.end(), file), made.end()) << "two imports got the same file";
        made.push_back (file);
    }

    // A second pass, because a file checked in the loop above could still have been removed by a
    // later creation.
    for (const auto& file : made)
        EXPECT_TRUE (file.existsAsFile()) << "making a file took away another";
}

TEST_F (TemporaryPhraseFileTest, AConversionWritesItForTheOwnerOnlyAndFollowsNoPlantedLink)
{
    juce::File folder;
    ASSERT_TRUE (getPrivatePhraseFolder (folder).wasOk());
    const auto phraseFile = folder.getChildFile ("planted.wav");

    const auto victim = scratch.getFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("untouched"));
    // The output path is now a link to the victim. Opening it for writing in the ordinary way
    // would overwrite the victim's text.
    ASSERT_TRUE (victim.createSymbolicLink (phraseFile, false));

    // One input already in the pedal's format and one that needs resampling, so that both ways of
    // writing the output meet the link. Both come out at 4800 frames, since 4410 * 48000 / 44100 =
    // 4800.
    const auto copied = scratch.getFile ("pedal-format.wav");
    const auto resampled = scratch.getFile ("other-format.wav");
    ASSERT_TRUE (writeTestWav (copied, { 48000.0, 2, 16, 4800 }));
    ASSERT_TRUE (writeTestWav (resampled, { 44100.0, 2, 16, 4410 }));

    for (const auto& input : { copied, resampled })
    {
        SCOPED_TRACE (input.getFileName());
        AudioFileConverter converter;
        ASSERT_TRUE (converter.convertToWav (input.getFullPathName(), phraseFile.getFullPathName(), 48000.0f, 16, 2));

        EXPECT_EQ (victim.loadFileAsString(), "untouched");
        EXPECT_TRUE (isRegularFile (phraseFile));
        EXPECT_EQ (getModeBits (phraseFile), 0600);
        EXPECT_EQ (readWav (phraseFile).lengthInSamples, 4800);

        // The conversion has put a real file where the link was, so the link is planted anew for
        // the next input. The file must go first, because the link is made without overwriting.
        ASSERT_TRUE (phraseFile.deleteFile());
        ASSERT_TRUE (victim.createSymbolicLink (phraseFile, false));
    }
}

TEST_F (TemporaryPhraseFileTest, RecreatingRemovesALinkAndCreatesAnEmptyPrivateFile)
{
    const auto victim = scratch.getFile ("victim.txt");
    const auto file = scratch.getFile ("made.wav");
    ASSERT_TRUE (victim.replaceWithText ("untouched"));
    ASSERT_TRUE (victim.createSymbolicLink (file, false));

    // The name is cleared and created again, so the link goes while the file it pointed to keeps
    // its text.
    ASSERT_TRUE (recreateOwnerOnlyFile (file).wasOk());
    EXPECT_TRUE (isRegularFile (file));
    EXPECT_EQ (file.getSize(), 0);
    EXPECT_EQ (getModeBits (file), 0600);
    EXPECT_EQ (victim.loadFileAsString(), "untouched");

    // A folder in the way is not removed.
    const auto folder = scratch.getFile ("a-folder");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    EXPECT_TRUE (recreateOwnerOnlyFile (folder).failed());
    EXPECT_TRUE (folder.isDirectory());
}

//==============================================================================
TEST_F (TemporaryPhraseFileTest, ADecodedCopyOfADeadImportIsRemovedAndOneOfALiveImportKept)
{
    // An id that ran and ended: a child that exits at once and is reaped. Ids are not handed out again
    // that soon.
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    // The child must not run on into the rest of the test. _exit also skips the exit handlers and
    // does not flush output buffers copied from the parent.
    if (child == 0)
        ::_exit (0);

    // Until it is waited for, an ended child remains as a zombie whose id still counts as
    // existing, and its copy would seem to have a living owner.
    ASSERT_EQ (::waitpid (child, nullptr, 0), child);
    const auto deadId = juce::String ((juce::int64) child);
    const auto ownId = juce::String ((juce::int64)::getpid());

    juce::File folder;
    ASSERT_TRUE (getPrivatePhraseFolder (folder).wasOk());

    struct Case
    {
        const char* name;
        juce::String copyName;
        bool holdLock; ///< the owner holds the lock on its lock file
        bool removed;
    };

    // Of these only the first may go: its name carries the id of an ended process and nobody holds
    // its lock. Each of the others lacks one of these signs: the second is locked, the third names
    // a running process, and the fourth names none.
    const Case cases[] {
        { "an owner that died", "take-" + deadId + "-aaaaaa.wav", false, true },
        { "an owner in another pid namespace, whose id means nothing here", "take-" + deadId + "-bbbbbb.wav", true, false },
        { "an owner between creating its lock file and locking it", "take-" + ownId + "-cccccc.wav", false, false },
        { "a name without an owner's id", "take-cccccc.wav", false, false },
    };

    // Keeps the descriptors open until the checks are done, since closing one would release its
    // lock.
    std::vector<int> heldLocks;

    for (const auto& testCase : cases)
    {
        ASSERT_TRUE (folder.getChildFile (testCase.copyName).replaceWithText ("phrase"));

        // The loop shaping's scratch files, which a conversion killed midway leaves beside the copy.
        for (const auto* ending : { LoopShaper::decodedScratchEnding, LoopShaper::stretchedScratchEnding })
            ASSERT_TRUE (folder.getChildFile (testCase.copyName + ending).replaceWithText ("frames"));

        const auto lockFile = folder.getChildFile (testCase.copyName + ".lock");
        ASSERT_TRUE (lockFile.create().wasOk());

        if (testCase.holdLock)
        {
            // A flock lock belongs to the opened file, not to the process. A second open of the
            // same file meets it as a stranger's lock, which lets this one process play both the
            // foreign owner and the import that comes looking.
            const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE (fd, 0);
            ASSERT_EQ (::flock (fd, LOCK_EX), 0);
            heldLocks.push_back (fd);
        }
    }

    // A real import of this process, alive while the next one looks.
    juce::File liveCopy, liveLock;

    {
        DecodedPhraseFile decoded;
        ASSERT_TRUE (decoded.create ("take.wav").wasOk());
        liveCopy = decoded.getFile();
        liveLock = liveCopy.getSiblingFile (liveCopy.getFileName() + ".lock");
        EXPECT_TRUE (liveCopy.getFileName().startsWith ("take-" + ownId + "-")) << liveCopy.getFileName();
        EXPECT_TRUE (liveLock.existsAsFile());

        // Its create runs while the first import is alive, and so is the one that could wrongly
        // take the first one's copy for a leftover.
        DecodedPhraseFile next;
        ASSERT_TRUE (next.create ("take.wav").wasOk());

        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (testCase.name);
            // The copy, its lock file and both scratch files share one fate: they are removed
            // together or kept together.
            EXPECT_EQ (folder.getChildFile (testCase.copyName).exists(), ! testCase.removed);
            EXPECT_EQ (folder.getChildFile (testCase.copyName + ".lock").exists(), ! testCase.removed);
            EXPECT_EQ (folder.getChildFile (testCase.copyName + LoopShaper::decodedScratchEnding).exists(), ! testCase.removed);
            EXPECT_EQ (folder.getChildFile (testCase.copyName + LoopShaper::stretchedScratchEnding).exists(), ! testCase.removed);
        }

        EXPECT_TRUE (liveCopy.existsAsFile()) << "the live import's copy was removed";
        EXPECT_TRUE (liveLock.existsAsFile());
    }

    // Both imports have gone out of scope, and the first must have taken its copy and its lock
    // file with it.
    EXPECT_FALSE (liveCopy.exists());
    EXPECT_FALSE (liveLock.exists());

    for (const auto fd : heldLocks)
        ::close (fd);
}
