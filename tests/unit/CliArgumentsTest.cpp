/*
 * Runs tables of command lines through the parser and checks what is accepted, which values are
 * filled in and how a refusal is worded. Each line is split at spaces and parsed by a CliArguments
 * of its own, so no state passes from one row to the next. Where rows depend on the disk, a
 * temporary folder is set up before the table, since the table's strings contain its paths. The
 * last test leaves the parser and checks how a phrase that was sent is compared with the one read
 * back, on WAV files built in memory.
 */
#include "cli/CliArguments.h"
#include "cli/PedalCommandLine.h"
#include "transfer/PhraseReplacement.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace
{
using Command = CliArguments::Command;

// What a command line has to parse to. When it is not accepted, only the refusal and its message
// are checked; the command and slot are then never compared.
struct ParseCase
{
    bool accepted;
    Command command;
    juce::uint32 slot;
};
} // namespace

TEST (CliArguments, AcceptsWhatTheHelpDescribesAndRefusesTheRest)
{
    // createTempFile only picks an unused name, so the folder still has to be made. Its path must
    // contain no space, because the command lines are split at every space and quotes group
    // nothing.
    const auto folder = juce::File::createTempFile ("cli-arguments");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto existing = folder.getChildFile ("existing.wav");
    ASSERT_TRUE (existing.create().wasOk());
    const auto danglingLink = folder.getChildFile ("planted.wav");
    // The link's target is never created, so exists(), which follows the link, says there is
    // nothing. The table still expects an export to refuse the link unless --force is given.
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

    // The slots sit on the edge of 32 bits: 4294967295 is 0xFFFFFFFF and fits, while 4294967296
    // must be refused rather than wrap round to slot 0. A request for help is accepted without the
    // arguments the command otherwise needs, so export --help has no slot or file.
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
        // Without the link, planted.wav is just a free name: the export without --force would be
        // accepted and the row that expects a refusal would fail.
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
        // Only a lone dash as the last argument means standard output. The space in the ending
        // keeps a path that ends in a dash from counting.
        EXPECT_EQ (arguments.toStandardOutput, commandLine.endsWith (" -"));
    }

    folder.deleteRecursively();
}

TEST (CliArguments, EveryCommandHasHelpThatNamesIt)
{
    // Importing one file and importing a folder are two commands to the parser but one word to the
    // user, so both help texts start with the same usage.
    for (const auto& [command, name] : std::vector<std::pair<Command, const char*>> {
             { Command::list, "list" },
             { Command::info, "info" },
             { Command::exportSlot, "export" },
             { Command::import, "import" },
             { Command::importAll, "import" },
             { Command::convert, "convert" },
             { Command::snapshots, "snapshots" },
             { Command::restore, "restore" } })
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (CliArguments::getHelp (command).startsWith (juce::String ("usage: wavelift-cli ") + name));
    }

    const auto general = CliArguments::getHelp (Command::none);

    // The spaces belong to the text looked for: with one after the digit, the code 1 cannot be
    // found in the line for 130.
    for (const auto* code : { "  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  6 ", "  7 ", "  130 " })
        EXPECT_TRUE (general.contains (code)) << "exit code" << code;
}

TEST (CliArguments, NewCommandsTakeTheirOwnOptionsAndSayWhyOthersAreRefused)
{
    const auto folder = juce::File::createTempFile ("cli-arguments");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    // in.wav is never created, yet rows that read from it are accepted: parsing does not check
    // that a single input file exists. An output is checked, so taken.wav is created and out.wav
    // is not.
    const auto in = folder.getChildFile ("in.wav").getFullPathName();
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    ASSERT_TRUE (folder.getChildFile ("taken.wav").create().wasOk());
    const auto taken = folder.getChildFile ("taken.wav").getFullPathName();
    const auto dir = folder.getFullPathName();

    // The command line, the command it names, or the start of the reason it is refused.
    const std::vector<std::tuple<juce::String, Command, const char*>> cases {
        { "import --all " + dir, Command::importAll, nullptr },
        { "import --all --dry-run --verify --keep 3 " + dir, Command::importAll, nullptr },
        { "import --all --trim --normalize=-1 " + dir, Command::importAll, nullptr },
        { "import --all " + folder.getChildFile ("missing").getFullPathName(), Command::importAll, "the folder" },
        { "import --all " + dir + " 3", Command::importAll, "import --all takes one folder" },
        { "import --dry-run " + in + " 0", Command::import, "--dry-run belongs to import --all" },
        { "import --json --no-snapshot " + in + " 0", Command::import, nullptr },
        { "import --no-snapshot --keep 2 " + in + " 0", Command::import, "--keep and --no-snapshot exclude each other" },
        { "import --keep 0 " + in + " 0", Command::import, "--keep must be from 1 to 1000" },
        { "import --keep 2.5 " + in + " 0", Command::import, "--keep takes a whole number" },
        { "import --keep " + in + " 0", Command::import, "--keep takes a whole number" },
        { "import --all --json " + dir, Command::importAll, "--json belongs to" },
        { "convert " + in + " " + out, Command::convert, nullptr },
        { "convert --rate 48000 --bits 24 --channels 1 " + in + " " + out, Command::convert, nullptr },
        { "convert --rate=8000 --bits=8 --channels=128 --json " + in + " " + out, Command::convert, nullptr },
        { "convert --rate 48000 --bits 24 " + in + " " + out, Command::convert, "convert takes the format as all three" },
        { "convert --rate 7999 --bits 16 --channels 2 " + in + " " + out, Command::convert, "--rate must be from 8000 to 384000" },
        { "convert --rate 48000 --bits 20 --channels 2 " + in + " " + out, Command::convert, "--bits must be 8, 16, 24 or 32" },
        { "convert --rate 48000 --bits 16 --channels 0 " + in + " " + out, Command::convert, "--channels must be from 1 to 128" },
        { "convert --device 1:5 --rate 48000 --bits 16 --channels 2 " + in + " " + out, Command::convert, "convert takes either --device" },
        { "convert " + in + " " + taken, Command::convert, "exists; add --force" },
        { "convert --force " + in + " " + taken, Command::convert, nullptr },
        { "convert " + in + " " + in, Command::convert, "convert writes a new file" },
        { "convert " + in + " " + dir, Command::convert, "is a folder" },
        { "convert " + in, Command::convert, "convert takes the file to convert" },
        { "import --rate 48000 --bits 16 --channels 2 " + in + " 0", Command::import, "--rate belongs to convert" },
        { "snapshots", Command::snapshots, nullptr },
        { "snapshots 3 --json --device 1:5", Command::snapshots, nullptr },
        { "snapshots x", Command::snapshots, "the slot must be a number" },
        { "snapshots 1 2", Command::snapshots, "snapshots takes at most a slot" },
        { "snapshots --verify", Command::snapshots, "--verify belongs to import and restore" },
        { "restore 2", Command::restore, nullptr },
        { "restore 2 20261216T210512.345Z --verify --keep 5", Command::restore, nullptr },
        { "restore 2 ../../secret", Command::restore, "the snapshot is named as snapshots lists it" },
        { "restore 2 .hidden", Command::restore, "the snapshot is named as snapshots lists it" },
        { "restore", Command::restore, "restore takes a slot" },
        { "restore 2 --trim", Command::restore, "--trim belongs to convert and import" },
        { "list --no-snapshot", Command::list, "--no-snapshot belongs to import and restore" },
        { "export --keep 2 0 " + out, Command::exportSlot, "--keep belongs to import and restore" },
    };

    // A null refusal marks a line that must be accepted. Where --keep is followed directly by the
    // path, it takes the path as its value, so the complaint is about the number. Converting
    // in.wav onto itself needs a refusal of its own, since in.wav does not exist and does not
    // count as a taken output.
    for (const auto& [commandLine, command, refusal] : cases)
    {
        SCOPED_TRACE (commandLine);
        CliArguments arguments;
        const auto result = arguments.parse (juce::StringArray::fromTokens (commandLine, " ", ""));

        if (refusal == nullptr)
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (arguments.command, command);
        }
        else
        {
            // The whole message is searched, so a row may give a piece from its middle. A match
            // also proves that the parse failed, as a Result that is ok has an empty message.
            EXPECT_TRUE (result.getErrorMessage().contains (refusal)) << result.getErrorMessage();
        }
    }

    folder.deleteRecursively();
}

TEST (CliArguments, LoopShapingOptionsReachTheShapingWithTheirDefaultsAndRanges)
{
    // One set of options with either the refusal it must meet or the check of the values it must
    // give; the other of the two is null.
    struct ShapingCase
    {
        juce::String options;
        const char* refusal;
        std::function<void (const LoopShaping&)> check;
    };

    const std::vector<ShapingCase> cases {
        { "", nullptr, [] (const LoopShaping& s)
          {
              EXPECT_TRUE (s.isEmpty());
          } },
        { "--trim", nullptr, [] (const LoopShaping& s)
          {
              // --trim may stand alone and then means -60, whereas --loudness alone is refused
              // further down for lack of a number.
              EXPECT_EQ (s.trimBelowDecibels, -60.0);
          } },
        { "--trim=-42.5", nullptr, [] (const LoopShaping& s)
          {
              // The fractions in this table, such as -42.5, 1.5 and 92.5, are exact in binary, so
              // EXPECT_EQ needs no tolerance.
              EXPECT_EQ (s.trimBelowDecibels, -42.5);
          } },
        { "--trim=0", "--trim must be from -120 to -1", nullptr },
        { "--trim=-121", "--trim must be from -120 to -1", nullptr },
        { "--trim=loud", "--trim takes a number", nullptr },
        { "--length-bars 2 --bpm 120", nullptr, [] (const LoopShaping& s)
          {
              // ASSERT_TRUE returns from this lambda only, which is enough to keep the lines below
              // from reading an empty optional.
              ASSERT_TRUE (s.length.has_value());
              EXPECT_EQ (s.length->bars, 2.0);
              EXPECT_EQ (s.length->beatsPerMinute, 120.0);
              // Four beats to a bar is the default, so these options describe 2 x 4 = 8 beats at
              // 120 a minute, which is 4 seconds.
              EXPECT_EQ (s.length->beatsPerBar, 4);
              EXPECT_FALSE (s.length->stretch);
          } },
        { "--length-bars=1.5 --bpm=92.5 --beats-per-bar 3 --stretch", nullptr, [] (const LoopShaping& s)
          {
              ASSERT_TRUE (s.length.has_value());
              EXPECT_EQ (s.length->bars, 1.5);
              EXPECT_EQ (s.length->beatsPerMinute, 92.5);
              EXPECT_EQ (s.length->beatsPerBar, 3);
              EXPECT_TRUE (s.length->stretch);
          } },
        { "--length-bars 2", "--length-bars and --bpm go together", nullptr },
        { "--bpm 120", "--length-bars and --bpm go together", nullptr },
        { "--stretch", "--stretch goes with --length-bars", nullptr },
        { "--beats-per-bar 3", "--beats-per-bar goes with --length-bars", nullptr },
        { "--length-bars 0 --bpm 120", "--length-bars must be more than 0", nullptr },
        { "--length-bars 2 --bpm 19", "--bpm must be from 20 to 400", nullptr },
        { "--length-bars 2 --bpm 120 --beats-per-bar 33", "--beats-per-bar must be from 1 to 32", nullptr },
        { "--crossfade 25", nullptr, [] (const LoopShaping& s)
          {
              EXPECT_EQ (s.crossfadeMilliseconds, 25.0);
          } },
        { "--fade 10", nullptr, [] (const LoopShaping& s)
          {
              EXPECT_EQ (s.fadeMilliseconds, 10.0);
          } },
        { "--crossfade 25 --fade 10", "--crossfade and --fade exclude each other", nullptr },
        { "--crossfade 0", "--crossfade must be more than 0", nullptr },
        { "--fade 10001", "--fade must be more than 0 and at most 10000", nullptr },
        { "--loudness -14", nullptr, [] (const LoopShaping& s)
          {
              EXPECT_EQ (s.loudnessTarget, -14.0);
              // Giving --loudness alone also sets this limit to -1. The next row overrides it, and
              // --true-peak without --loudness is refused.
              EXPECT_EQ (s.truePeakLimitDecibels, -1.0);
          } },
        { "--loudness=-23 --true-peak -2", nullptr, [] (const LoopShaping& s)
          {
              EXPECT_EQ (s.loudnessTarget, -23.0);
              EXPECT_EQ (s.truePeakLimitDecibels, -2.0);
          } },
        { "--loudness 1", "--loudness must be from -60 to 0", nullptr },
        { "--loudness", "--loudness needs a number", nullptr },
        { "--true-peak -2", "--true-peak goes with --loudness", nullptr },
        { "--normalize", nullptr, [] (const LoopShaping& s)
          {
              EXPECT_EQ (s.normalizePeakDecibels, 0.0);
          } },
        { "--normalize=-3", nullptr, [] (const LoopShaping& s)
          {
              EXPECT_EQ (s.normalizePeakDecibels, -3.0);
          } },
        { "--normalize --loudness -14", "--loudness and --normalize exclude each other", nullptr },
        { "--normalize=3", "--normalize must be from -60 to 0", nullptr },
    };

    for (const auto& shapingCase : cases)
    {
        // Both commands have to treat the options alike, so each row runs twice. No file with the
        // name of convert's output may exist in the working directory, or the line would be
        // refused for lack of --force.
        for (const auto* command : { "convert in.wav out-of-the-way.wav", "import in.wav 0" })
        {
            const auto commandLine = juce::String (command) + " " + shapingCase.options;
            SCOPED_TRACE (commandLine);
            CliArguments arguments;
            // With no options the line ends in a space, and splitting there would add an empty
            // last argument, so the space is trimmed first.
            const auto result = arguments.parse (juce::StringArray::fromTokens (commandLine.trim(), " ", ""));

            if (shapingCase.refusal != nullptr)
            {
                EXPECT_TRUE (result.getErrorMessage().startsWith (shapingCase.refusal)) << result.getErrorMessage();
                continue;
            }

            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            shapingCase.check (arguments.shaping);
        }
    }
}

//==============================================================================
namespace
{
// Builds a mono 16-bit WAV file in memory from values between -32768 and 32767; the block is empty
// when no writer could be made.
juce::MemoryBlock makeWav (const std::vector<int>& samples, const juce::StringPairArray& metadata = {})
{
    juce::MemoryBlock block;
    juce::WavAudioFormat wav;
    // createWriterFor takes over the stream only when it succeeds, so the pointer stays raw until
    // then and is deleted by hand on failure.
    auto* stream = new juce::MemoryOutputStream (block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100, 1, 16, metadata, 0));

    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    std::vector<int> leftJustified;

    // The writer expects 32-bit integers with the sample in the top bits, so each value moves up
    // by 16 bits: 1 becomes 65536 and is stored as 1. Unscaled, small values would vanish in the
    // bits that a 16-bit file drops.
    for (auto sample : samples)
        leftJustified.push_back (sample * 65536);

    const int* channels[] { leftJustified.data() };
    writer->write (channels, (int) samples.size());
    // Destroying the writer completes the header and deletes the stream, which cuts the block to
    // the length written. This has to happen before the return, because the result may be taken
    // from the block before the locals are destroyed.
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
    // If the two files were equal byte for byte, the comparison below would pass without showing
    // that the header is ignored.
    ASSERT_NE (sent, sameAudioOtherHeader);

    auto oneSampleOff = samples;
    oneSampleOff[5] += 1;

    auto shorter = samples;
    shorter.pop_back();

    // An empty string means no difference. The first argument is what was sent and the second what
    // the slot holds; swapped, the message about the length would swap its 6 and 7.
    EXPECT_EQ (PhraseReplacement::compareAudioFrames (sent, sent), "");
    EXPECT_EQ (PhraseReplacement::compareAudioFrames (sent, sameAudioOtherHeader), "");
    // Frames are counted from 0 and channels from 1, so the sample at index 5 of the only channel
    // is frame 5, channel 1.
    EXPECT_EQ (PhraseReplacement::compareAudioFrames (sent, makeWav (oneSampleOff)), "frame 5, channel 1 differs");
    EXPECT_EQ (PhraseReplacement::compareAudioFrames (sent, makeWav (shorter)), "the slot holds 6 frames, 7 were sent");
    EXPECT_EQ (PhraseReplacement::compareAudioFrames (sent, juce::MemoryBlock (100, true)), "the slot holds no WAV file");

    // A kept phrase that is no WAV file has to come back byte for byte.
    const juce::MemoryBlock notWav ("not a WAV file", 14);
    EXPECT_EQ (PhraseReplacement::compareAudioFrames (notWav, notWav), "");
    // The texts differ in their last byte alone, so the comparison has to reach the end. The
    // length 14 leaves out the terminating zero.
    EXPECT_EQ (PhraseReplacement::compareAudioFrames (notWav, juce::MemoryBlock ("not a WAV filE", 14)), "the slot holds other bytes than were sent");
}
