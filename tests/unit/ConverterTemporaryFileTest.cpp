#include "ConverterTestFiles.h"
#include "transfer/AudioFileConverter.h"
#include "transfer/TemporaryPhraseFile.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Sets or clears an environment variable for the length of a test. */
class ScopedEnvironment final
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value)
        : name (nameToSet)
    {
        if (const char* previous = std::getenv (name))
            previousValue = std::string (previous);

        if (value.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previousValue.has_value())
            ::setenv (name, previousValue->c_str(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previousValue;
};

juce::String ownFolderName()
{
    return "wavelift-" + juce::String ((juce::int64)::geteuid());
}

uid_t getOwner (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_uid : (uid_t) -1;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** A temporary folder and no session folder, so that the file goes into a folder made for us. */
struct TemporaryPhraseFileTest : public ::testing::Test
{
    ScratchFolder scratch;
    ScopedEnvironment temporaryFolder { "TMPDIR", scratch.getFolder().getFullPathName() };
    ScopedEnvironment noRuntimeFolder { "XDG_RUNTIME_DIR", {} };
    juce::File ownFolder = scratch.getFile (ownFolderName());
};
} // namespace

//==============================================================================
TEST_F (TemporaryPhraseFileTest, LiesInAFolderOnlyTheUserCanEnter)
{
    juce::File phraseFile;
    const auto result = getTemporaryPhraseFile (phraseFile);

    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_EQ (phraseFile, ownFolder.getChildFile ("quillbox_tmp.wav"));
    EXPECT_TRUE (ownFolder.isDirectory());
    EXPECT_EQ (getModeBits (ownFolder), 0700);
    EXPECT_EQ (getOwner (ownFolder), ::geteuid());

    // Asking again finds the same folder.
    juce::File again;
    EXPECT_TRUE (getTemporaryPhraseFile (again).wasOk());
    EXPECT_EQ (again, phraseFile);
}

TEST_F (TemporaryPhraseFileTest, AFolderOfOursThatOthersMayEnterIsClosedToThem)
{
    ASSERT_TRUE (ownFolder.createDirectory().wasOk());
    ASSERT_EQ (::chmod (ownFolder.getFullPathName().toRawUTF8(), 0777), 0);

    juce::File phraseFile;
    ASSERT_TRUE (getTemporaryPhraseFile (phraseFile).wasOk());
    EXPECT_EQ (getModeBits (ownFolder), 0700);
}

TEST_F (TemporaryPhraseFileTest, ALinkPlantedAsTheFolderIsRefused)
{
    const auto elsewhere = scratch.getFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_EQ (::chmod (elsewhere.getFullPathName().toRawUTF8(), 0755), 0);
    ASSERT_TRUE (elsewhere.createSymbolicLink (ownFolder, false));

    juce::File phraseFile;
    EXPECT_TRUE (getTemporaryPhraseFile (phraseFile).failed());
    EXPECT_EQ (getModeBits (elsewhere), 0755);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (TemporaryPhraseFileTest, AFolderSomeoneElseMadeIsRefused)
{
    ASSERT_TRUE (ownFolder.createDirectory().wasOk());

    if (::chown (ownFolder.getFullPathName().toRawUTF8(), ::geteuid() + 1, (gid_t) -1) != 0)
        GTEST_SKIP() << "handing a folder to another user needs root";

    juce::File phraseFile;
    EXPECT_TRUE (getTemporaryPhraseFile (phraseFile).failed());
}

TEST_F (TemporaryPhraseFileTest, ThePrivateSessionFolderIsPreferred)
{
    const auto runtimeFolder = scratch.getFile ("run-user");
    ASSERT_TRUE (runtimeFolder.createDirectory().wasOk());
    const auto runtimeLink = scratch.getFile ("run-user-link");
    ASSERT_TRUE (runtimeFolder.createSymbolicLink (runtimeLink, false));

    struct Case
    {
        juce::File folder;
        int mode;
        bool used;
    };

    for (const auto& testCase : { Case { runtimeFolder, 0700, true }, Case { runtimeFolder, 0755, false }, Case { runtimeLink, 0700, false } })
    {
        SCOPED_TRACE (testCase.folder.getFullPathName() + " " + juce::String::formatted ("%o", testCase.mode));
        ASSERT_EQ (::chmod (runtimeFolder.getFullPathName().toRawUTF8(), (mode_t) testCase.mode), 0);
        ScopedEnvironment session ("XDG_RUNTIME_DIR", testCase.folder.getFullPathName());

        juce::File phraseFile;
        ASSERT_TRUE (getTemporaryPhraseFile (phraseFile).wasOk());
        EXPECT_EQ (phraseFile.getParentDirectory(), testCase.used ? testCase.folder : ownFolder);
        EXPECT_EQ (phraseFile.getFileName(), "quillbox_tmp.wav");
    }
}

TEST_F (TemporaryPhraseFileTest, AConversionWritesItForTheOwnerOnlyAndFollowsNoPlantedLink)
{
    juce::File phraseFile;
    ASSERT_TRUE (getTemporaryPhraseFile (phraseFile).wasOk());

    const auto victim = scratch.getFile ("victim.txt");
    ASSERT_TRUE (victim.replaceWithText ("untouched"));
    ASSERT_TRUE (victim.createSymbolicLink (phraseFile, false));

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
