/*
 * Converts one input file into a WAV file on disk, in a format taken from the command line or from
 * a connected pedal. The pedal path opens USB, picks a pedal and reads its format, which also sets
 * the size limit of a slot; the command line path touches no device and leaves the limit off. Both
 * then meet in one call to PhraseTransfer::convertToFile, whose outcome is reported as a JSON
 * document or as text.
 */
#include "ConvertCommand.h"

#include "CliExitCode.h"
#include "JsonText.h"
#include "transfer/PhraseCapacity.h"

#include <unistd.h>

int ConvertCommand::run()
{
    WavInfo format;
    // Stays in force when the format comes from the command line, as there is then no slot the
    // result would have to fit.
    auto sizeLimit = AudioFileConverter::noSizeLimit;

    if (arguments.hasFormat)
    {
        format.sampleRate = (juce::uint32) arguments.sampleRate;
        format.bitsPerSample = (juce::uint16) arguments.bitsPerSample;
        format.numChannels = (juce::uint16) arguments.numChannels;
    }
    else
    {
        if (! session.openUsb())
            return exitNoPedal;

        if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
            return chosen;

        if (const auto read = session.readFormat (format, false); read != exitSuccess)
            return read;

        // Checked before the size limit and the conversion, since both take their numbers from
        // this format.
        if (! format.isUsableForImport())
        {
            session.complain (session.describePedal() + " gave a format that cannot be used");
            return exitTransferError;
        }

        // What would not fit a slot is refused as the import refuses it.
        sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    }

    // The process id keeps two runs at the same time from using one name: process 4242 gets
    // wavelift-cli-4242.wav.
    const auto decodedName = "wavelift-cli-" + juce::String ((int) ::getpid()) + ".wav";
    const auto outcome = PhraseTransfer::convertToFile (arguments.file,
                                                        arguments.destination,
                                                        format,
                                                        sizeLimit,
                                                        arguments.shaping,
                                                        decodedName,
                                                        session.getExistingFileRule());

    if (! outcome.succeeded())
        return session.reportFailure (outcome, 0, false);

    const auto bytes = arguments.destination.getSize();

    if (arguments.json)
    {
        // The bare pointer has no owner until juce::var takes a reference below; the object is
        // freed with that temporary.
        auto* document = new juce::DynamicObject();
        document->setProperty ("source", arguments.file.getFullPathName());
        document->setProperty ("destination", arguments.destination.getFullPathName());
        document->setProperty ("bytes", bytes);
        document->setProperty ("sampleRate", (juce::int64) format.sampleRate);
        document->setProperty ("bitsPerSample", (int) format.bitsPerSample);
        document->setProperty ("channels", (int) format.numChannels);
        CliSession::addShapingProperties (*document, arguments.shaping, outcome.shaping);
        session.out << JsonText::write (juce::var (document)) << "\n"
                    << std::flush;
        return exitSuccess;
    }

    session.say (arguments.file.getFullPathName() + " -> " + arguments.destination.getFullPathName() + ": " + juce::String (bytes) + " bytes, "
                 + juce::String (format.sampleRate) + " Hz, " + juce::String (format.bitsPerSample) + " bits, "
                 + juce::String (format.numChannels) + " channel(s)");

    if (const auto shaped = CliSession::describeShaping (arguments.shaping, outcome.shaping); shaped.isNotEmpty())
        session.say (shaped);

    return exitSuccess;
}
