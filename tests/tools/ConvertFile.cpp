/*
    Runs the import's conversion on one file and says how long it took, so that the same inputs can be
    converted by the Linux and the Windows build and the outputs compared byte for byte.

    Usage:
        wavelift_convert_file INPUT OUTPUT SAMPLE-RATE BITS CHANNELS
    Prints "seconds <time of the conversion>" and exits with 0, or says why it failed and exits with 1.
*/

#include "cli/ConsoleSession.h"
#include "audio/AudioFileConverter.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char* argv[])
{
    // Read as Unicode on every platform, so that names beyond the ANSI code page reach the converter.
    const auto arguments = ConsoleSession::getArguments (argc, argv);

    if (arguments.size() != 5)
    {
        std::fprintf (stderr, "usage: wavelift_convert_file INPUT OUTPUT SAMPLE-RATE BITS CHANNELS\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    AudioFileConverter converter;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = converter.convert (arguments[0],
                                            arguments[1],
                                            arguments[2].getFloatValue(),
                                            arguments[3].getIntValue(),
                                            arguments[4].getIntValue());
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (! outcome.wasOk())
    {
        std::fprintf (stderr, "%s\n", outcome.reason.toRawUTF8());
        return 1;
    }

    std::printf ("seconds %.4f\n", seconds);
    return 0;
}
