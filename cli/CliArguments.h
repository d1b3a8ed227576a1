#pragma once

#include "audio/LoopShaping.h"

#include <juce_core/juce_core.h>

#include <set>

//==============================================================================
/**
    The command line of wavelift-cli, parsed and checked for everything that can be checked without the
    pedal: the command, its arguments, the options and whether each belongs to the command.
*/
class CliArguments final
{
public:
    enum class Command
    {
        none,
        list,
        info,
        exportSlot,
        exportAll,
        import,
        importAll,
        convert,
        snapshots,
        restore
    };

    /** Fails with a one-line reason when the command line is wrong. */
    juce::Result parse (const juce::StringArray& arguments);

    Command command = Command::none;
    bool helpRequested = false;
    bool versionRequested = false;

    juce::uint32 slot = 0;

    /** export: the destination file or, with --all, folder; import and convert: the file to send or convert;
        import --all: the folder of slot-NN.wav files. */
    juce::File file;

    /** convert: the file to write. */
    juce::File destination;

    /** snapshots SLOT: whether a slot was named. */
    bool hasSlot = false;

    /** restore SLOT SNAPSHOT: the snapshot's name, empty for the newest. */
    juce::String snapshotName;

    /** export SLOT -: the WAV file goes to standard output. */
    bool toStandardOutput = false;

    bool hasDevice = false;
    int deviceBus = 0;
    int deviceAddress = 0;

    bool json = false;
    bool force = false;
    bool verify = false;
    bool quiet = false;
    bool dryRun = false;

    /** Keep no snapshot of the phrase an import replaces; otherwise keep the newest keepSnapshots. */
    bool noSnapshot = false;
    int keepSnapshots = 20;

    /** convert --rate --bits --channels: the format to convert to, without a pedal. */
    bool hasFormat = false;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int numChannels = 0;

    /** convert, import: how the phrase is shaped into a loop. */
    LoopShaping shaping;

    //==============================================================================
    /** The text of --help: the program's, or a command's when the command was named. */
    static juce::String getHelp (Command command);

    /** A slot number as the user writes it: decimal digits only, below 2^32. */
    static bool parseSlot (const juce::String& text, juce::uint32& result);

    /** BUS:ADDRESS in decimal, as list shows it, each 0 to 255. */
    static bool parseDevice (const juce::String& text, int& bus, int& address);

    /** A decimal number as the user writes it: an optional minus, digits, an optional fraction. */
    static bool parseNumber (const juce::String& text, double& result);

    /** A path as the user typed it, relative ones taken from the working folder. */
    static juce::File toFile (const juce::String& path);

private:
    juce::Result checkDestination (const juce::File& destinationFile, const juce::String& asTyped) const;
    juce::Result checkShaping (const std::set<juce::String>& given);

    // The parts of --length-bars, --bpm, --beats-per-bar and --stretch until they are checked together.
    double lengthBars = 0.0;
    double beatsPerMinute = 0.0;
    int beatsPerBar = 4;
    bool stretch = false;
};
