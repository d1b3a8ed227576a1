#pragma once

#include <juce_core/juce_core.h>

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
        import
    };

    /** Fails with a one-line reason when the command line is wrong. */
    juce::Result parse (const juce::StringArray& arguments);

    Command command = Command::none;
    bool helpRequested = false;
    bool versionRequested = false;

    juce::uint32 slot = 0;

    /** export: the destination file or, with --all, folder; import: the file to send. */
    juce::File file;

    /** export SLOT -: the WAV file goes to standard output. */
    bool toStandardOutput = false;

    bool hasDevice = false;
    int deviceBus = 0;
    int deviceAddress = 0;

    bool json = false;
    bool force = false;
    bool verify = false;
    bool quiet = false;

    //==============================================================================
    /** The text of --help: the program's, or a command's when the command was named. */
    static juce::String getHelp (Command command);

    /** A slot number as the user writes it: decimal digits only, below 2^32. */
    static bool parseSlot (const juce::String& text, juce::uint32& result);

    /** BUS:ADDRESS in decimal, as list shows it, each 0 to 255. */
    static bool parseDevice (const juce::String& text, int& bus, int& address);

    /** A path as the user typed it, relative ones taken from the working folder. */
    static juce::File toFile (const juce::String& path);
};
