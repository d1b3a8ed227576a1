/*
 * Checks, with real files in a scratch folder, that two paths are matched by the file they lead to
 * and not by their spelling or content. The first test builds links of several kinds and compares
 * each name with one input. The second sends a whole conversion at a link to its own source, and
 * requires a refusal at the write step that leaves the bytes as they were.
 */
#include "transfer/FileIdentity.h"
#include "ConverterTestFiles.h"
#include "transfer/PhraseTransfer.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST (FileIdentity, KnowsAFileByEveryNameThatLeadsToIt)
{
    const ScratchFolder scratch;
    const auto folder = scratch.getFile ("real");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto input = folder.getChildFile ("in.wav");
    ASSERT_TRUE (input.replaceWithText ("phrase"));
    // Same text as the input, so a comparison by content would wrongly call the two files one.
    ASSERT_TRUE (folder.getChildFile ("other.wav").replaceWithText ("phrase"));
    ASSERT_TRUE (input.createSymbolicLink (folder.getChildFile ("link.wav"), false));
    ASSERT_TRUE (folder.createSymbolicLink (scratch.getFile ("linked"), false));
    // A hard link is a second directory entry for the same inode, so no link resolution on the
    // path can reveal it.
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), folder.getChildFile ("hard.wav").getFullPathName().toRawUTF8()), 0);
    // The target is never created, so the link exists but leads to no file.
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (folder.getChildFile ("dangling.wav"), false));

    const std::vector<std::pair<juce::File, bool>> cases {
        { input, true },
        { folder.getChildFile ("link.wav"), true },
        { scratch.getFile ("linked/in.wav"), true },
        { folder.getChildFile ("hard.wav"), true },
        { juce::File ("/proc/self/root" + input.getFullPathName()), true },
        { folder.getChildFile ("other.wav"), false },
        { folder.getChildFile ("missing.wav"), false },
        { folder.getChildFile ("dangling.wav"), false },
    };

    for (const auto& [name, isSame] : cases)
        EXPECT_EQ (FileIdentity::isSameFile (input, name), isSame) << name.getFullPathName();
}

TEST (FileIdentity, AConversionNeverReplacesItsOwnSource)
{
    const ScratchFolder scratch;
    const auto input = scratch.getFile ("in.wav");
    ASSERT_TRUE (writeWavSamples (input, 48000, 16, makeTone (440, 48000, 2, 4800)));
    const auto link = scratch.getFile ("out.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, false));
    juce::MemoryBlock before;
    ASSERT_TRUE (input.loadFileAsData (before));

    // A different rate from the 48000 Hz source, so the request is not already met by the input as
    // it stands.
    WavInfo format;
    format.sampleRate = 44100;
    format.bitsPerSample = 16;
    format.numChannels = 2;
    const auto outcome = PhraseTransfer::convertToFile (input,
                                                        link,
                                                        format,
                                                        AudioFileConverter::noSizeLimit,
                                                        {},
                                                        "file-identity-test",
                                                        PendingDestinationFile::ExistingFile::replace);

    EXPECT_EQ (outcome.failedStep, TransferOutcome::Step::write);
    EXPECT_TRUE (outcome.detail.contains ("leads to the file to convert")) << outcome.detail;
    juce::MemoryBlock after;
    ASSERT_TRUE (input.loadFileAsData (after));
    // Compared byte by byte, because a refusal that came after the file had been opened for
    // writing could already have emptied it.
    EXPECT_EQ (after, before);
}
