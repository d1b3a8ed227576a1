/*
 * Turns the command line of wavelift-cli into the fields of CliArguments, and holds the help
 * texts. One pass over the arguments sorts them into options and positional words, stores numbers
 * as it meets them and notes which options were typed. Only then is the command named, so options
 * may stand before or after it; next come the checks of options against the command and against
 * each other, and last the command's own words. The first problem ends parsing with a failed
 * Result whose text is meant for the user, and fields set up to then keep their values.
 */
#include "CliArguments.h"

#include "protocol/WavInfo.h"
#include "transfer/FileIdentity.h"
#include "transfer/PendingDestinationFile.h"

#include <functional>
#include <set>
#include <tuple>

namespace
{
using Command = CliArguments::Command;

// The help texts are plain literals. Nothing ties the ranges and defaults they quote to the option
// table in parse or to defaultTrimDecibels, so a change to one has to be made in the other by
// hand.
const char* const generalHelp = R"(usage: wavelift-cli [options] COMMAND [ARGUMENTS]

Moves recorded phrases between a looper pedal on USB and WAV files.

Commands:
  list                  list the connected pedals and whether they can be used
  info                  show the pedal's slots, phrase format and capacity
  export SLOT FILE      store the phrase of SLOT as the WAV file FILE (- for standard output)
  export --all DIR      store every phrase as DIR/slot-NN.wav, skipping empty slots
  import FILE SLOT      convert FILE into the pedal's format and send it into SLOT
  import --all DIR      send every DIR/slot-NN.wav into slot NN (a restore of export --all)
  convert IN OUT        write the WAV file an import of IN would send, without sending it
  snapshots [SLOT]      list the phrases imports replaced, kept as snapshots
  restore SLOT [NAME]   send a snapshot (the newest, or the one named) back into SLOT

Options:
  --device BUS:ADDRESS  use the pedal at this place on the bus, as list shows it;
                        needed when several pedals are connected
  --json                list, info, snapshots, convert, import: print one JSON document
  --force               export, convert: replace files that exist
  --verify              import, restore: read the slot back and compare its audio with what was sent
  --dry-run             import --all: print the plan and send nothing
  --no-snapshot         import, restore: keep no snapshot of the phrase that is replaced
  --keep N              import, restore: keep the newest N snapshots of a slot (default 20)
  --rate R --bits B --channels C
                        convert: to this format, with no pedal needed
  --quiet               print nothing but errors (list and info still print their answer)
  --help                show this text, or with a command that command's own
  --version             print the version
Loop shaping, for convert and import (see 'wavelift-cli convert --help'):
  --trim[=DB] --length-bars N --bpm T --beats-per-bar B --stretch --crossfade MS
  --fade MS --loudness LUFS --true-peak DBTP --normalize[=DBFS]

Slots are counted from 0. FILE to import may be WAV (PCM, float, A-law or mu-law), AIFF or
AIFF-C (PCM, float, A-law or mu-law), FLAC (also in Ogg), Ogg Vorbis, Opus, MPEG audio
(.mp3, .mp2, .mpa), AAC or ALAC (.m4a, .mp4, .aac), or Windows Media audio (.wma, .asf);
WAV and AIFF written to a pipe, with their sizes unfilled, are read to their end.
While standard error is a terminal, transfers show a progress bar there. Ctrl-C, SIGTERM
and SIGHUP stop a transfer after the current block; a second one ends the program at once.

Exit codes:
  0    success
  1    transfer error: the pedal failed or stopped answering, the slot is empty,
       or the exported file could not be written
  2    usage error: unknown command or option, bad slot, missing folder, existing
       file without --force, several pedals without --device
  3    no pedal connected, or none at --device, or the pedal was disconnected
  4    the pedal is there but this user may not open it (the udev rule is missing)
  5    input file error: missing, unreadable, no regular file (a FIFO, device or
       socket), damaged, or too large for a slot
  6    verify mismatch: the slot holds something other than what was sent
  7    snapshot error: the phrase to be replaced could not be read or kept as a
       snapshot, or a folder of the snapshot store is a link or another user's;
       nothing was sent (--no-snapshot imports without one)
  129  stopped by SIGHUP (the terminal went away)
  130  stopped with Ctrl-C (SIGINT)
  143  stopped by SIGTERM
)";

const char* const listHelp = R"(usage: wavelift-cli list [--json]

Lists every connected pedal with its place on the bus (BUS:ADDRESS, for --device), its
manufacturer, product and serial number, and its state: ready, or found but not accessible,
with the fix. Exits 0 also when no pedal is connected.
)";

const char* const infoHelp = R"(usage: wavelift-cli info [--device BUS:ADDRESS] [--json]

Asks the pedal for its format: the number of slots, the sample rate, bits per sample and
channels of a phrase, the capacity of a slot in samples, bytes and seconds, and the block
size of its transfers.
)";

// Serves both forms of export, as getHelp maps exportSlot and exportAll to it.
const char* const exportHelp = R"(usage: wavelift-cli export [--device BUS:ADDRESS] [--force] SLOT FILE
       wavelift-cli export [--device BUS:ADDRESS] [--force] --all DIR

Stores the phrase of SLOT byte for byte as the pedal sends it, a WAV file in the pedal's
format. With --all, every slot that holds a phrase goes to DIR/slot-NN.wav (NN is the
slot, from 00) and empty slots are skipped and named. A file that exists is replaced
only with --force, also one that appeared while the phrase was read. A file appears only
once its phrase has arrived whole: after a failure or Ctrl-C it is as it was. A destination
that cannot be written is found before the phrase is read.

With FILE -, the WAV file goes to standard output, which must not be a terminal
(export 0 - > take.wav, or into a pipe); messages then go to standard error only.
)";

// Serves import with and without --all. For the shaping options it refers to the help of convert,
// which therefore has to stay complete for both commands.
const char* const importHelp = R"(usage: wavelift-cli import [--device BUS:ADDRESS] [--verify] [--json] [SNAPSHOT] [SHAPING] FILE SLOT
       wavelift-cli import [--device BUS:ADDRESS] [--verify] [--dry-run] [SNAPSHOT] [SHAPING] --all DIR
SNAPSHOT: --no-snapshot | --keep N

Converts FILE (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, MP2, AAC, ALAC or WMA) into a WAV file in the pedal's format,
checks it against the capacity of a slot and sends it into SLOT, replacing the phrase there.
With --verify the slot is read back afterwards and its audio frames are compared with those
sent; any difference fails with exit code 6. The header may differ, the audio may not.

Before the phrase in SLOT is replaced, it is read and kept as a snapshot in
$XDG_DATA_HOME/wavelift/snapshots/PEDAL/slot-NN/ (see 'wavelift-cli snapshots'); the newest
20 of a slot are kept (--keep N), pruned only once the new phrase has been sent. When the
snapshot cannot be read or stored, nothing is sent and the exit code is 7; --no-snapshot
imports without one. An empty slot keeps nothing, and a phrase equal to the slot's newest
snapshot is not kept twice.

With --all, every DIR/slot-NN.wav (the names export --all writes) goes into slot NN. The plan
is printed first, naming what looks like a slot file but is skipped (SLOT-00.WAV, a folder); then every file is checked (readable, converts, fits a slot, NN is one of
the pedal's slots) and when one fails, nothing at all is sent. --dry-run prints the plan only.

The loop shaping options of convert apply to an import too.
)";

// Holds the full account of the shaping options, to which the general help and that of import
// point.
const char* const convertHelp = R"(usage: wavelift-cli convert [--device BUS:ADDRESS] [--force] [--json] [SHAPING] IN OUT
       wavelift-cli convert --rate R --bits B --channels C [--force] [--json] [SHAPING] IN OUT

Writes OUT, the WAV file an import of IN would send to the connected pedal, byte for byte,
or with --rate (8000 to 384000 Hz), --bits (8, 16, 24 or 32) and --channels (1 to 128) the
same for a pedal of that format, with no pedal connected. For a pedal, a file larger than a
slot holds is refused (exit code 5). OUT is replaced only with --force. With - as OUT the
file goes to standard output, which must then not be a terminal (messages go to standard error).

Loop shaping (SHAPING), in this order; everything is off unless asked for:
  --trim[=DB]           cut leading and trailing audio below DB dBFS (-120 to -1; default -60)
  --length-bars N --bpm T [--beats-per-bar B] [--stretch]
                        make the phrase exactly N bars (0 to 1000) at T beats per minute
                        (20 to 400) of B beats (1 to 32, default 4): cut or padded, or with
                        --stretch changed in tempo without changing pitch
  --crossfade MS        mix the last MS milliseconds (0 to 10000) into the first
  --fade MS             fade in and out over MS milliseconds (0 to 10000); not with --crossfade
  --loudness LUFS       reach this integrated loudness (-60 to 0 LUFS), keeping the true peak
                        at or below --true-peak DBTP (-20 to 0; default -1)
  --normalize[=DBFS]    bring the peak to DBFS (-60 to 0; default 0); not with --loudness
After a shaped conversion or import the gain applied and the loudness reached are printed
(and are in --json).
)";

const char* const snapshotsHelp = R"(usage: wavelift-cli snapshots [--device BUS:ADDRESS] [--json] [SLOT]

Lists the snapshots kept of the pedal's slots (or of SLOT), newest first: the phrases that
imports replaced. They are WAV files in $XDG_DATA_HOME/wavelift/snapshots/PEDAL/slot-NN/
(~/.local/share when XDG_DATA_HOME is not set), where PEDAL is the pedal's serial number, or
BUS-ADDRESS for a pedal without one, and each is named after the UTC time it was taken.
)";

const char* const restoreHelp = R"(usage: wavelift-cli restore [--device BUS:ADDRESS] [--verify] [--no-snapshot] [--keep N] SLOT [SNAPSHOT]

Sends a snapshot of SLOT back into SLOT: the newest, or the one named as snapshots lists it.
The phrase it replaces is itself kept as a snapshot first, as an import's is.
)";

/** The bounds of a format given on the command line are those a pedal's may have. */
struct WavInfoLimits
{
    // Held as double because the bounds in the option table are.
    static constexpr double minSampleRate = WavInfo::minSampleRate;
    static constexpr double maxSampleRate = WavInfo::maxSampleRate;
    static constexpr double maxChannels = WavInfo::maxNumChannels;
};

// What --trim means without a value; convertHelp quotes the same number.
constexpr double defaultTrimDecibels = -60.0;

// Drops any fraction, so that a bound of -60.0 reads "-60" in a message. A bound with a fraction
// added to the option table would be shown wrongly: 0.5 would read "0".
juce::String formatBound (double bound)
{
    return juce::String ((juce::int64) bound);
}

// Stricter than JUCE's own number readers, which stop quietly at the first character they can't
// use and would take "12x" for 12. An empty text, a sign, a space or a point fails here, so the
// callers below can convert without looking again.
bool isDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// Matches the exact, lower-case name. For export and import it gives the form for a single slot;
// parse changes that to the --all form afterwards. Command::none stands for an unknown name, which
// parse reports.
Command commandNamed (const juce::String& name)
{
    if (name == "list")
        return Command::list;

    if (name == "info")
        return Command::info;

    if (name == "export")
        return Command::exportSlot;

    if (name == "import")
        return Command::import;

    if (name == "convert")
        return Command::convert;

    if (name == "snapshots")
        return Command::snapshots;

    if (name == "restore")
        return Command::restore;

    return Command::none;
}
} // namespace

//==============================================================================
juce::Result CliArguments::parse (const juce::StringArray& arguments)
{
    // The words that are no options, in the order typed. The first becomes the command and is then
    // removed. Fields are set here but not put back to their defaults, so each command line needs
    // a CliArguments of its own.
    juce::StringArray positional;
    // Names of the options typed, without their values: "--bpm=120" is noted as "--bpm". The later
    // checks need it because a field can't tell a default from the same value given by the user.
    // --device is not noted here; hasDevice stands for it.
    std::set<juce::String> given;
    // Kept aside until the command is known, since --all may come before it.
    auto all = false;
    auto fail = [] (const juce::String& text)
    {
        return juce::Result::fail (text);
    };

    // The options that take a number: its range, and where it goes.
    struct NumberOption
    {
        const char* name;
        // Both bounds are allowed, except that a minimum of 0 is itself refused for an option that
        // takes fractions.
        double minimum, maximum;
        // Judged by the text and not by the value: "20.0" is refused for --keep although it equals
        // 20.
        bool wholeNumber;
        // Receives a number that has passed the checks in the loop below, or the default of --trim
        // or --normalize. It writes into this object, which is why the table is built anew in each
        // call.
        std::function<void (double)> store;
    };

    const std::vector<NumberOption> numberOptions {
        { "--keep", 1, 1000, true, [this] (double v)
          {
              // The casts to int in this table lose nothing, as these options refuse a point in
              // the text and have bounds that fit.
              keepSnapshots = (int) v;
          } },
        { "--rate", WavInfoLimits::minSampleRate, WavInfoLimits::maxSampleRate, true, [this] (double v)
          {
              sampleRate = (int) v;
          } },
        { "--bits", 8, 32, true, [this] (double v)
          {
              // The range alone would let 20 through; the loop checks for the four permitted sizes
              // before it stores.
              bitsPerSample = (int) v;
          } },
        { "--channels", 1, WavInfoLimits::maxChannels, true, [this] (double v)
          {
              numChannels = (int) v;
          } },
        { "--length-bars", 0, 1000, false, [this] (double v)
          {
              // Length, tempo, beats and stretch go into separate fields first, because they may
              // come in any order. checkShaping puts them together once it knows that the set is
              // complete.
              lengthBars = v;
          } },
        { "--bpm", 20, 400, false, [this] (double v)
          {
              beatsPerMinute = v;
          } },
        { "--beats-per-bar", 1, 32, true, [this] (double v)
          {
              beatsPerBar = (int) v;
          } },
        { "--crossfade", 0, 10000, false, [this] (double v)
          {
              shaping.crossfadeMilliseconds = v;
          } },
        { "--fade", 0, 10000, false, [this] (double v)
          {
              shaping.fadeMilliseconds = v;
          } },
        { "--loudness", -60, 0, false, [this] (double v)
          {
              shaping.loudnessTarget = v;
          } },
        { "--true-peak", -20, 0, false, [this] (double v)
          {
              shaping.truePeakLimitDecibels = v;
          } },
        // These two take their value after '=' only, as it may be left out.
        { "--trim", -120, -1, false, [this] (double v)
          {
              shaping.trimBelowDecibels = v;
          } },
        { "--normalize", -60, 0, false, [this] (double v)
          {
              shaping.normalizePeakDecibels = v;
          } },
    };

    // Counts by index because an option may take the next argument as its value and step past it.
    for (int index = 0; index < arguments.size(); ++index)
    {
        const auto& argument = arguments[index];

        // Everything after "--" is taken as a positional word, so a file called -take.wav can be
        // named: export -- 0 -take.wav. A lone "-" after it still stands for standard output,
        // since the switch below looks at the text alone.
        if (argument == "--")
        {
            for (++index; index < arguments.size(); ++index)
                positional.add (arguments[index]);

            break;
        }

        // A lone "-" is the name for standard output and so no option. Other words with a leading
        // dash go on as options, which means that a slot typed as -1 ends as an unknown option.
        if (! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        auto name = argument;
        juce::String value;
        // Only the long form can carry a value after "=".
        const auto hasInlineValue = argument.startsWith ("--") && argument.contains ("=");

        if (hasInlineValue)
        {
            // Splits at the first "=", so --trim=-50 gives the name "--trim" and the value "-50",
            // and any further "=" stays in the value.
            name = argument.upToFirstOccurrenceOf ("=", false, false);
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        }

        // Handled apart from the table, as its value is a pair and not a single number.
        if (name == "--device")
        {
            if (! hasInlineValue)
            {
                if (index + 1 >= arguments.size())
                    return fail ("--device needs BUS:ADDRESS");

                value = arguments[++index];
            }

            if (! parseDevice (value, deviceBus, deviceAddress))
                return fail ("--device takes BUS:ADDRESS as list shows it, like 1:5, not '" + value + "'");

            hasDevice = true;
            continue;
        }

        // Compares whole names, so a shortened option such as --norm is not found and ends as
        // unknown.
        const auto option = std::find_if (numberOptions.begin(), numberOptions.end(), [&name] (const NumberOption& each)
                                          {
                                              return name == each.name;
                                          });

        if (option != numberOptions.end())
        {
            const auto valueIsOptional = name == "--trim" || name == "--normalize";

            // The next argument is left alone here. In "convert --trim in.wav out.wav" a value
            // taken from it would swallow the input file.
            if (valueIsOptional && ! hasInlineValue)
            {
                // Without a value, --normalize brings the peak to 0 dBFS. The default skips the
                // range check, so it has to lie within the bounds in the table.
                option->store (name == "--trim" ? defaultTrimDecibels : 0.0);
                given.insert (name);
                continue;
            }

            // The next argument is taken even when it begins with a dash; otherwise a level such
            // as --loudness -14 could not be typed with a space.
            if (! hasInlineValue)
            {
                if (index + 1 >= arguments.size())
                    return fail (name + " needs a number");

                value = arguments[++index];
            }

            double number = 0;
            const auto range = formatBound (option->minimum) + " to " + formatBound (option->maximum);

            // The form of the text is checked before its size, so that "abc" is reported as no
            // number and 500 for --bpm as out of range.
            if (! parseNumber (value, number) || (option->wholeNumber && value.containsChar ('.')))
                return fail (name + " takes " + (option->wholeNumber ? "a whole number" : "a number") + " from " + range + ", not '" + value + "'");

            // Lengths and durations must be more than nothing; levels and counts may sit on their bounds.
            const auto openBelow = option->minimum == 0 && ! option->wholeNumber;

            // With its minimum of 0, --fade refuses 0 and takes 0.5. --loudness runs from -60 to
            // 0, so openBelow is false for it and 0 passes, as does -60.
            if (number < option->minimum || number > option->maximum || (openBelow && number <= 0))
                return fail (name + " must be " + (openBelow ? "more than 0 and at most " + formatBound (option->maximum) : "from " + range)
                             + ", not " + value);

            if (name == "--bits" && number != 8 && number != 16 && number != 24 && number != 32)
                return fail ("--bits must be 8, 16, 24 or 32, not " + value);

            // Stored at once, so of a repeated option the last one counts: --bpm 100 --bpm 120
            // leaves 120.
            option->store (number);
            given.insert (name);
            continue;
        }

        // What follows are plain switches. Without this test --json=no would turn JSON on, as the
        // value has already been cut from the name.
        if (hasInlineValue)
            return fail (name + " takes no value");

        // Help and version don't end the loop: the remaining arguments are still read, and a
        // malformed one among them still fails.
        if (name == "--help" || name == "-h")
            helpRequested = true;
        else if (name == "--version")
            versionRequested = true;
        else if (name == "--json")
            json = true;
        else if (name == "--force")
            force = true;
        else if (name == "--verify")
            verify = true;
        else if (name == "--quiet" || name == "-q")
            quiet = true;
        else if (name == "--all")
            all = true;
        else if (name == "--dry-run")
            dryRun = true;
        else if (name == "--no-snapshot")
            noSnapshot = true;
        else if (name == "--stretch")
            stretch = true;
        else
            return fail ("unknown option " + argument);

        // The short forms -h and -q are noted as typed. No later check asks for them; one that did
        // would have to look for both spellings.
        given.insert (name);
    }

    // Help and version are complete without a command; getHelp then gives the general text for
    // Command::none.
    if (positional.isEmpty())
    {
        if (helpRequested || versionRequested)
            return juce::Result::ok();

        return fail ("no command given");
    }

    command = commandNamed (positional[0]);

    if (command == Command::none)
        return fail ("unknown command '" + positional[0] + "'");

    // From here on index 0 is the command's first own argument.
    positional.remove (0);

    // With other commands --all changes nothing here, and the table below refuses it.
    if (all && command == Command::exportSlot)
        command = Command::exportAll;

    if (all && command == Command::import)
        command = Command::importAll;

    // Comes before the checks of options against the command, so that help can still be had when
    // they don't fit together, as in "list --verify --help".
    if (helpRequested || versionRequested)
        return juce::Result::ok();

    // Which commands each option belongs to, and the words that say so.
    const std::vector<std::tuple<std::vector<const char*>, std::vector<Command>, const char*>> belonging {
        { { "--json" }, { Command::list, Command::info, Command::snapshots, Command::convert, Command::import }, "list, info, snapshots, convert and import" },
        { { "--force" }, { Command::exportSlot, Command::exportAll, Command::convert }, "export and convert" },
        { { "--verify" }, { Command::import, Command::importAll, Command::restore }, "import and restore" },
        { { "--all" }, { Command::exportAll, Command::importAll }, "export and import" },
        { { "--dry-run" }, { Command::importAll }, "import --all" },
        { { "--no-snapshot", "--keep" }, { Command::import, Command::importAll, Command::restore }, "import and restore" },
        { { "--rate", "--bits", "--channels" }, { Command::convert }, "convert" },
        { { "--trim", "--length-bars", "--bpm", "--beats-per-bar", "--stretch", "--crossfade", "--fade", "--loudness", "--true-peak", "--normalize" },
          { Command::convert, Command::import, Command::importAll },
          "convert and import" },
    };

    // The command is compared after --all has been applied, so "import --all DIR --json" fails:
    // importAll is not in the row for --json. An option without a row, such as --quiet, is
    // accepted with every command, so a new option that belongs to certain commands needs its
    // entry here.
    for (const auto& [names, commands, wording] : belonging)
        for (const auto* name : names)
            if (given.count (name) > 0 && std::find (commands.begin(), commands.end(), command) == commands.end())
                return fail (juce::String (name) + " belongs to " + wording);

    // Needs its own test because --device is not in the set that the table is checked against.
    if (command == Command::list && hasDevice)
        return fail ("list takes no --device: it lists them all");

    // Not a check alone: on success it also fills in shaping.length.
    if (const auto shapingProblem = checkShaping (given); shapingProblem.failed())
        return shapingProblem;

    // The set holds each name once, so --rate typed twice counts as one and can't make up for a
    // missing --bits.
    const auto formatOptions = (int) given.count ("--rate") + (int) given.count ("--bits") + (int) given.count ("--channels");

    // None of the three leaves hasFormat untouched, and all three set it. The table above has
    // already made sure that the command is convert.
    if (formatOptions > 0)
    {
        if (formatOptions < 3)
            return fail ("convert takes the format as all three of --rate, --bits and --channels");

        if (hasDevice)
            return fail ("convert takes either --device or --rate, --bits and --channels");

        hasFormat = true;
    }

    // Asks the set and not keepSnapshots, whose value does not show whether --keep was typed.
    if (noSnapshot && given.count ("--keep") > 0)
        return fail ("--keep and --no-snapshot exclude each other");

    // Each case checks the number of words before it reads them. There is no default case, so a
    // compiler that warns about unhandled enumerators can point out a new Command here.
    switch (command)
    {
        case Command::list:
        case Command::info:
            if (! positional.isEmpty())
                return fail ("unexpected argument '" + positional[0] + "'");
            break;

        case Command::exportAll:
            if (positional.size() != 1)
                return fail ("export --all takes one folder: export --all DIR");

            // For both --all forms this field holds the folder, not a single file.
            file = toFile (positional[0]);

            if (! file.isDirectory())
                return fail ("the folder " + positional[0] + " does not exist");

            break;

        case Command::exportSlot:
            if (positional.size() != 2)
                return fail ("export takes a slot and a file: export SLOT FILE");

            // Checks the form of the slot only; how many slots the pedal has is not known here.
            if (! parseSlot (positional[0], slot))
                return fail ("the slot must be a number from 0, not '" + positional[0] + "'");

            if (positional[1] == "-")
            {
                // No path is set and no destination checked, as no file is to be written.
                toStandardOutput = true;
                break;
            }

            file = toFile (positional[1]);

            // The text as typed goes along so that a message shows the user's own path and not the
            // absolute one made from it.
            if (const auto checked = checkDestination (file, positional[1]); checked.failed())
                return checked;

            break;

        // The order is file, then slot, the reverse of export, so the indices are swapped as well.
        case Command::import:
            if (positional.size() != 2)
                return fail ("import takes a file and a slot: import FILE SLOT");

            if (! parseSlot (positional[1], slot))
                return fail ("the slot must be a number from 0, not '" + positional[1] + "'");

            // Whether the file exists is not checked here. The general help gives a missing input
            // exit code 5, apart from the usage errors, while a missing folder for --all counts as
            // a usage error.
            file = toFile (positional[0]);
            break;

        case Command::importAll:
            if (positional.size() != 1)
                return fail ("import --all takes one folder: import --all DIR");

            file = toFile (positional[0]);

            if (! file.isDirectory())
                return fail ("the folder " + positional[0] + " does not exist");

            break;

        case Command::convert:
            if (positional.size() != 2)
                return fail ("convert takes the file to convert and the file to write: convert IN OUT");

            file = toFile (positional[0]);

            if (positional[1] == "-")
            {
                // The WAV bytes and the JSON document would mix in one stream. Export needs no
                // such test, since --json is refused for it above.
                if (json)
                    return fail ("convert to - writes the WAV file to standard output, where --json would write its document too");

                toStandardOutput = true;
                break;
            }

            // Convert has two paths: file is what it reads and destination what it writes. For
            // export, file is what is written.
            destination = toFile (positional[1]);

            // Another name may lead to the same file: a link, a linked folder, /proc/self/cwd.
            if (file == destination || FileIdentity::isSameFile (file, destination))
                return fail ("convert writes a new file: OUT must not be IN, nor lead to it");

            // Comes after the comparison with IN. In the other order, naming the same file twice
            // would bring the advice to add --force, and with --force checkDestination would let
            // it through.
            if (const auto checked = checkDestination (destination, positional[1]); checked.failed())
                return checked;

            break;

        case Command::snapshots:
            if (positional.size() > 1)
                return fail ("snapshots takes at most a slot: snapshots [SLOT]");

            // False stands for all slots of the pedal, in which case slot is not set here.
            hasSlot = positional.size() == 1;

            if (hasSlot && ! parseSlot (positional[0], slot))
                return fail ("the slot must be a number from 0, not '" + positional[0] + "'");

            break;

        case Command::restore:
            if (positional.size() < 1 || positional.size() > 2)
                return fail ("restore takes a slot and perhaps a snapshot: restore SLOT [SNAPSHOT]");

            if (! parseSlot (positional[0], slot))
                return fail ("the slot must be a number from 0, not '" + positional[0] + "'");

            hasSlot = true;
            // With one word given, JUCE's StringArray answers the index past its end with an empty
            // string. That passes the test below and stands for the newest snapshot.
            snapshotName = positional[1];

            // A name as snapshots lists it, never a path.
            if (snapshotName.containsAnyOf ("/\\") || snapshotName.startsWithChar ('.'))
                return fail ("the snapshot is named as snapshots lists it, not '" + snapshotName + "'");

            break;

        // Not reached, as an unknown command has failed before the switch; it completes the list
        // of cases.
        case Command::none:
            break;
    }

    return juce::Result::ok();
}

// Decides whether a file may be written under this name, without creating anything. Export of one
// slot and convert use it; with "-" as the target they skip it.
juce::Result CliArguments::checkDestination (const juce::File& destinationFile, const juce::String& asTyped) const
{
    // Tested before the name is looked up, because a folder is a taken name too and the user would
    // be told to add --force, which does not help with a folder.
    if (destinationFile.isDirectory())
        return juce::Result::fail (asTyped + " is a folder; give the file to write");

    // A missing parent folder is an error and is not created, so a mistyped path leaves nothing
    // behind.
    if (! destinationFile.getParentDirectory().isDirectory())
        return juce::Result::fail ("the folder of " + asTyped + " does not exist");

    // A link that leads nowhere is a name that is taken too, and one that is often planted.
    if (PendingDestinationFile::isNameTaken (destinationFile) && ! force)
        return juce::Result::fail (asTyped + " exists; add --force to replace it");

    return juce::Result::ok();
}

// Checks the shaping options against each other, going by what was typed and not by the fields,
// and then builds the length. parse calls it after the loop, when the numbers are stored, and
// after the check against the command.
juce::Result CliArguments::checkShaping (const std::set<juce::String>& given)
{
    const auto has = [&given] (const char* name)
    {
        return given.count (name) > 0;
    };

    if (has ("--crossfade") && has ("--fade"))
        return juce::Result::fail ("--crossfade and --fade exclude each other: a loop has one seam");

    if (has ("--loudness") && has ("--normalize"))
        return juce::Result::fail ("--loudness and --normalize exclude each other: choose one level");

    // Holds in one direction: --loudness may stand without --true-peak, but a limit without a
    // loudness to reach is refused.
    if (has ("--true-peak") && ! has ("--loudness"))
        return juce::Result::fail ("--true-peak goes with --loudness");

    // True when exactly one of the two was given; both or neither pass.
    if (has ("--length-bars") != has ("--bpm"))
        return juce::Result::fail ("--length-bars and --bpm go together: the length is bars at a tempo");

    // As the two options above come as a pair, asking for --length-bars covers --bpm too. When
    // both --stretch and --beats-per-bar are given without a length, the message names --stretch.
    if ((has ("--beats-per-bar") || has ("--stretch")) && ! has ("--length-bars"))
        return juce::Result::fail (juce::String (has ("--stretch") ? "--stretch" : "--beats-per-bar") + " goes with --length-bars and --bpm");

    // Without --length-bars, shaping.length is left untouched, so no length is asked for by
    // accident. With 4 bars at 120 beats per minute and 4 beats to the bar, the parts stored here
    // describe 16 beats, or 8 seconds.
    if (has ("--length-bars"))
    {
        LoopShaping::Length length;
        length.bars = lengthBars;
        length.beatsPerMinute = beatsPerMinute;
        // May still hold the field's initial value, as --beats-per-bar can be left out.
        length.beatsPerBar = beatsPerBar;
        length.stretch = stretch;
        shaping.length = length;
    }

    return juce::Result::ok();
}

//==============================================================================
juce::String CliArguments::getHelp (Command command)
{
    // Takes the command as parse left it, so the --all forms need cases of their own beside the
    // plain ones.
    switch (command)
    {
        case Command::list:
            return listHelp;
        case Command::info:
            return infoHelp;
        case Command::exportSlot:
        case Command::exportAll:
            return exportHelp;
        case Command::import:
        case Command::importAll:
            return importHelp;
        case Command::convert:
            return convertHelp;
        case Command::snapshots:
            return snapshotsHelp;
        case Command::restore:
            return restoreHelp;
        // No command leads to the general text after the switch.
        case Command::none:
            break;
    }

    return generalHelp;
}

// Reads a slot as plain decimal digits; leading zeros are accepted, so "007" is 7. On failure
// result is left as it was.
bool CliArguments::parseSlot (const juce::String& text, juce::uint32& result)
{
    // The largest 32-bit number, 4294967295, has ten digits. Stopping there keeps the 64-bit
    // conversion below from overflowing, as ten nines still fit.
    if (! isDigits (text) || text.length() > 10)
        return false;

    const auto value = text.getLargeIntValue();

    // Without this, 4294967296 would pass the length test and wrap to slot 0 in the cast.
    if (value > 0xFFFFFFFFll)
        return false;

    result = (juce::uint32) value;
    return true;
}

// Reads "1:5" as bus 1 and address 5, and "001:005" likewise. "1:5:2" fails, because the text is
// split at the first colon and "5:2" is not all digits.
bool CliArguments::parseDevice (const juce::String& text, int& bus, int& address)
{
    const auto busText = text.upToFirstOccurrenceOf (":", false, false);
    const auto addressText = text.fromFirstOccurrenceOf (":", false, false);

    if (! text.contains (":") || ! isDigits (busText) || ! isDigits (addressText) || busText.length() > 3 || addressText.length() > 3)
        return false;

    // Both are written before the last check: "300:1" sets bus to 300 and returns false. The
    // results count only when the answer is true.
    bus = busText.getIntValue();
    address = addressText.getIntValue();
    return bus <= 255 && address <= 255;
}

// Accepts an optional minus, one to nine digits and, after a point, at least one more digit:
// "-14.5" and "120" pass, while "+3", ".5", "5." and "1e3" fail. This keeps out what
// getDoubleValue alone would read in part. On failure result is left as it was.
bool CliArguments::parseNumber (const juce::String& text, double& result)
{
    const auto unsignedText = text.startsWithChar ('-') ? text.substring (1) : text;
    const auto whole = unsignedText.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = unsignedText.fromFirstOccurrenceOf (".", false, false);

    // The fraction is tested only when there is a point, since it is empty for "120" too. "1.2.3"
    // fails here, as its fraction would be "2.3".
    if (! isDigits (whole) || whole.length() > 9 || (unsignedText.containsChar ('.') && ! isDigits (fraction)))
        return false;

    // Converts the full text and not unsignedText, which has lost its minus.
    result = text.getDoubleValue();
    return true;
}

// Resolves a path as a shell user expects: relative to the current folder, while an absolute path
// is kept. juce::File itself expects an absolute path, so paths typed by the user go through here
// first.
juce::File CliArguments::toFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
