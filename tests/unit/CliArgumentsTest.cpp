#include "cli/CliArguments.h"
#include "cli/PedalCommandLine.h"

#include <gtest/gtest.h>

namespace
{
using Command = CliArguments::Command;

struct ParseCase
{
    bool accepted;
    Command command;
    juce::uint32 slot;
};
} // namespace

TEST (CliArguments, AcceptsWhatTheHelpDescribesAndRefusesTheRest)
{
    const auto folder = juce::File::createTempFile ("cli-arguments");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto existing = folder.getChildFile ("existing.wav");
    ASSERT_TRUE (existing.create().wasOk());
    const auto danglingLink = folder.getChildFile ("planted.wav");
    const auto hasDanglingLink = folder.getChildFile ("nowhere.wav").createSymbolicLink (danglingLink, false);

    // Windows lets only privileged users make symbolic links; everywhere else the link cases must run.
    if ((juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) == 0)
    {
        ASSERT_TRUE (hasDanglingLink);
    }

    const auto in = [&folder] (const char* name)
    {
        return folder.getChildFile (name).getFullPathName();
    };

    const std::vector<std::pair<juce::String, ParseCase>> cases {
        { "list", { true, Command::list, 0 } },
        { "list --json", { true, Command::list, 0 } },
        { "--device 1:5 info --json", { true, Command::info, 0 } },
        { "info --device=3:17", { true, Command::info, 0 } },
        { "export 7 " + in ("new.wav"), { true, Command::exportSlot, 7 } },
        { "export 4294967295 " + in ("new.wav"), { true, Command::exportSlot, 0xFFFFFFFFu } },
        { "export --force 0 " + existing.getFullPathName(), { true, Command::exportSlot, 0 } },
        { "export --all " + folder.getFullPathName(), { true, Command::exportAll, 0 } },
        { "export 2 -", { true, Command::exportSlot, 2 } },
        { "export --force 0 " + danglingLink.getFullPathName(), { true, Command::exportSlot, 0 } },
        { "import " + existing.getFullPathName() + " 3 --verify", { true, Command::import, 3 } },
        { "--help", { true, Command::none, 0 } },
        { "export --help", { true, Command::exportSlot, 0 } },
        { "", { false, Command::none, 0 } },
        { "erase 0", { false, Command::none, 0 } },
        { "list --device 1:5", { false, Command::list, 0 } },
        { "list extra", { false, Command::list, 0 } },
        { "info --verify", { false, Command::info, 0 } },
        { "info --device 1", { false, Command::none, 0 } },
        { "info --device 1:256", { false, Command::none, 0 } },
        { "info --device", { false, Command::none, 0 } },
        { "info --json=yes", { false, Command::none, 0 } },
        { "export 4294967296 " + in ("new.wav"), { false, Command::exportSlot, 0 } },
        { "export 1.5 " + in ("new.wav"), { false, Command::exportSlot, 0 } },
        { "export 0 " + existing.getFullPathName(), { false, Command::exportSlot, 0 } },
        { "export 0 " + danglingLink.getFullPathName(), { false, Command::exportSlot, 0 } },
        { "export 0 " + folder.getFullPathName(), { false, Command::exportSlot, 0 } },
        { "export 0 " + in ("missing/new.wav"), { false, Command::exportSlot, 0 } },
        { "export 0", { false, Command::exportSlot, 0 } },
        { "export --all " + in ("missing"), { false, Command::exportAll, 0 } },
        { "export --all " + folder.getFullPathName() + " extra", { false, Command::exportAll, 0 } },
        { "import " + existing.getFullPathName(), { false, Command::import, 0 } },
        { "import " + existing.getFullPathName() + " 3 --force", { false, Command::import, 0 } },
    };

    for (const auto& [commandLine, expected] : cases)
    {
        if (! hasDanglingLink && commandLine.contains (danglingLink.getFileName()))
            continue;

        SCOPED_TRACE (commandLine);
        CliArguments arguments;
        const auto result = arguments.parse (juce::StringArray::fromTokens (commandLine, " ", ""));

        EXPECT_EQ (result.wasOk(), expected.accepted) << result.getErrorMessage();

        if (result.failed())
        {
            EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
            EXPECT_FALSE (result.getErrorMessage().containsChar ('\n')) << "one line per mistake";
            continue;
        }

        EXPECT_EQ (arguments.command, expected.command);
        EXPECT_EQ (arguments.slot, expected.slot);
        EXPECT_EQ (arguments.toStandardOutput, commandLine.endsWith (" -"));
    }

    folder.deleteRecursively();
}

TEST (CliArguments, EveryCommandHasHelpThatNamesIt)
{
    for (const auto& [command, name] : std::vector<std::pair<Command, const char*>> {
             { Command::list, "list" },
             { Command::info, "info" },
             { Command::exportSlot, "export" },
             { Command::import, "import" } })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (CliArguments::getHelp (command).startsWith (juce::String ("usage: wavelift-cli ") + name));
    }

    const auto general = CliArguments::getHelp (Command::none);

    for (const auto* code : { "  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  130 " })
        EXPECT_TRUE (general.contains (code)) << "exit code" << code;
}

//==============================================================================
namespace
{
juce::MemoryBlock makeWav (const std::vector<int>& samples, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock block;
    juce::WavAudioFormat wav;
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100, 1, 16, metadata, 0));

    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    std::vector<int> leftJustified;

    for (auto sample : samples)
        leftJustified.push_back (sample * 65536);

    const int* channels[] { leftJustified.data() };
    writer->write (channels, (int) samples.size());
    writer.reset();
    return block;
}
} // namespace

TEST (CliVerify, ComparesTheAudioFramesAndNotTheHeader)
{
    const std::vector<int> samples { 1, -2, 3, -4, 5, 6000, -7000 };
    const auto sent = makeWav (samples);

    juce::StringPairArray otherHeader;
    otherHeader.set (juce::WavAudioFormat::bwavDescription, "rewritten by the pedal");
    const auto sameAudioOtherHeader = makeWav (samples, otherHeader);
    ASSERT_NE (sent, sameAudioOtherHeader);

    auto oneSampleOff = samples;
    oneSampleOff[5] += 1;

    auto shorter = samples;
    shorter.pop_back();

    EXPECT_EQ (PedalCommandLine::compareAudioFrames (sent, sent), "");
    EXPECT_EQ (PedalCommandLine::compareAudioFrames (sent, sameAudioOtherHeader), "");
    EXPECT_EQ (PedalCommandLine::compareAudioFrames (sent, makeWav (oneSampleOff)), "frame 5, channel 1 differs");
    EXPECT_EQ (PedalCommandLine::compareAudioFrames (sent, makeWav (shorter)), "the slot holds 6 frames, 7 were sent");
    EXPECT_EQ (PedalCommandLine::compareAudioFrames (sent, juce::MemoryBlock (100, true)), "the slot holds no WAV file");
}
