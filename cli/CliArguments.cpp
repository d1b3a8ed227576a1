#include "CliArguments.h"

#include "transfer/PendingDestinationFile.h"

namespace
{
using Command = CliArguments::Command;

const char* const generalHelp = R"(usage: wavelift-cli [options] COMMAND [ARGUMENTS]

Moves recorded phrases between a looper pedal on USB and WAV files.

Commands:
  list                  list the connected pedals and whether they can be used
  info                  show the pedal's slots, phrase format and capacity
  export SLOT FILE      store the phrase of SLOT as the WAV file FILE (- for standard output)
  export --all DIR      store every phrase as DIR/slot-NN.wav, skipping empty slots
  import FILE SLOT      convert FILE into the pedal's format and send it into SLOT

Options:
  --device BUS:ADDRESS  use the pedal at this place on the bus, as list shows it;
                        needed when several pedals are connected
  --json                list, info: print one JSON document
  --force               export: replace files that exist
  --verify              import: read the slot back and compare its audio with what was sent
  --quiet               print nothing but errors (list and info still print their answer)
  --help                show this text, or with a command that command's own
  --version             print the version

Slots are counted from 0. FILE to import may be WAV (PCM, float, A-law or mu-law), AIFF or
AIFF-C, FLAC, Ogg Vorbis, Opus, MP3, or AAC or ALAC (.m4a, .mp4, .aac).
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

const char* const importHelp = R"(usage: wavelift-cli import [--device BUS:ADDRESS] [--verify] FILE SLOT

Converts FILE (WAV, AIFF, FLAC, Ogg Vorbis, Opus, MP3, AAC or ALAC) into a WAV file in the pedal's format,
checks it against the capacity of a slot and sends it into SLOT, replacing the phrase there.
With --verify the slot is read back afterwards and its audio frames are compared with those
sent; any difference fails with exit code 6. The header may differ, the audio may not.
)";

bool isDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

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

    return Command::none;
}
} // namespace

//==============================================================================
juce::Result CliArguments::parse (const juce::StringArray& arguments)
{
    juce::StringArray positional;
    auto all = false;

    for (int index = 0; index < arguments.size(); ++index)
    {
        const auto& argument = arguments[index];

        if (argument == "--")
        {
            for (++index; index < arguments.size(); ++index)
                positional.add (arguments[index]);

            break;
        }

        if (! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        auto name = argument;
        juce::String value;
        const auto hasInlineValue = argument.startsWith ("--") && argument.contains ("=");

        if (hasInlineValue)
        {
            name = argument.upToFirstOccurrenceOf ("=", false, false);
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        }

        if (name == "--device")
        {
            if (! hasInlineValue)
            {
                if (index + 1 >= arguments.size())
                    return juce::Result::fail ("--device needs BUS:ADDRESS");

                value = arguments[++index];
            }

            if (! parseDevice (value, deviceBus, deviceAddress))
                return juce::Result::fail ("--device takes BUS:ADDRESS as list shows it, like 1:5, not '" + value + "'");

            hasDevice = true;
            continue;
        }

        if (hasInlineValue)
            return juce::Result::fail (name + " takes no value");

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
        else
            return juce::Result::fail ("unknown option " + argument);
    }

    if (positional.isEmpty())
    {
        if (helpRequested || versionRequested)
            return juce::Result::ok();

        return juce::Result::fail ("no command given");
    }

    command = commandNamed (positional[0]);

    if (command == Command::none)
        return juce::Result::fail ("unknown command '" + positional[0] + "'");

    positional.remove (0);

    if (helpRequested || versionRequested)
    {
        if (command == Command::exportSlot && all)
            command = Command::exportAll;

        return juce::Result::ok();
    }

    if (json && command != Command::list && command != Command::info)
        return juce::Result::fail ("--json belongs to list and info");

    if (force && command != Command::exportSlot)
        return juce::Result::fail ("--force belongs to export");

    if (verify && command != Command::import)
        return juce::Result::fail ("--verify belongs to import");

    if (all && command != Command::exportSlot)
        return juce::Result::fail ("--all belongs to export");

    if (command == Command::list && hasDevice)
        return juce::Result::fail ("list takes no --device: it lists them all");

    switch (command)
    {
        case Command::list:
        case Command::info:
            if (! positional.isEmpty())
                return juce::Result::fail ("unexpected argument '" + positional[0] + "'");
            break;

        case Command::exportSlot:
            if (all)
            {
                command = Command::exportAll;

                if (positional.size() != 1)
                    return juce::Result::fail ("export --all takes one folder: export --all DIR");

                file = toFile (positional[0]);

                if (! file.isDirectory())
                    return juce::Result::fail ("the folder " + positional[0] + " does not exist");

                break;
            }

            if (positional.size() != 2)
                return juce::Result::fail ("export takes a slot and a file: export SLOT FILE");

            if (! parseSlot (positional[0], slot))
                return juce::Result::fail ("the slot must be a number from 0, not '" + positional[0] + "'");

            if (positional[1] == "-")
            {
                toStandardOutput = true;
                break;
            }

            file = toFile (positional[1]);

            if (file.isDirectory())
                return juce::Result::fail (positional[1] + " is a folder; give the file to write");

            if (! file.getParentDirectory().isDirectory())
                return juce::Result::fail ("the folder of " + positional[1] + " does not exist");

            // A link that leads nowhere is a name that is taken too, and one that is often planted.
            if (PendingDestinationFile::isNameTaken (file) && ! force)
                return juce::Result::fail (positional[1] + " exists; add --force to replace it");

            break;

        case Command::import:
            if (positional.size() != 2)
                return juce::Result::fail ("import takes a file and a slot: import FILE SLOT");

            if (! parseSlot (positional[1], slot))
                return juce::Result::fail ("the slot must be a number from 0, not '" + positional[1] + "'");

            file = toFile (positional[0]);
            break;

        case Command::exportAll:
        case Command::none:
            break;
    }

    return juce::Result::ok();
}

//==============================================================================
juce::String CliArguments::getHelp (Command command)
{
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
            return importHelp;
        case Command::none:
            break;
    }

    return generalHelp;
}

bool CliArguments::parseSlot (const juce::String& text, juce::uint32& result)
{
    if (! isDigits (text) || text.length() > 10)
        return false;

    const auto value = text.getLargeIntValue();

    if (value > 0xFFFFFFFFll)
        return false;

    result = (juce::uint32) value;
    return true;
}

bool CliArguments::parseDevice (const juce::String& text, int& bus, int& address)
{
    const auto busText = text.upToFirstOccurrenceOf (":", false, false);
    const auto addressText = text.fromFirstOccurrenceOf (":", false, false);

    if (! text.contains (":") || ! isDigits (busText) || ! isDigits (addressText) || busText.length() > 3 || addressText.length() > 3)
        return false;

    bus = busText.getIntValue();
    address = addressText.getIntValue();
    return bus <= 255 && address <= 255;
}

juce::File CliArguments::toFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
