/*
 * Reads the chosen pedal's format once and prints it together with the capacity worked out from
 * it, as a JSON document or as aligned text. Both forms use the same computed values, but the text
 * rounds the seconds to one decimal.
 */
#include "InfoCommand.h"

#include "CliExitCode.h"
#include "JsonText.h"
#include "transfer/PhraseCapacity.h"

int InfoCommand::run()
{
    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = session.readFormat (format, false); read != exitSuccess)
        return read;

    const auto capacityBytes = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    // maxSamples is shared by the channels, so the rate is multiplied by their number: 44100 Hz in
    // stereo uses 88200 samples a second, and 8820000 samples last 100 s. Counting at least one
    // channel keeps the divisor above zero when the format gives none.
    const auto samplesPerSecond = (double) format.sampleRate * (double) juce::jmax ((juce::uint16) 1, format.numChannels);
    // A rate of 0 gives 0 seconds instead of a division by zero.
    const auto capacitySeconds = format.sampleRate > 0 ? (double) format.maxSamples / samplesPerSecond : 0.0;

    if (arguments.json)
    {
        auto* document = new juce::DynamicObject();
        document->setProperty ("device", CliSession::placeOf (session.pedal.device));
        document->setProperty ("manufacturer", session.pedal.device.manufacturer);
        document->setProperty ("product", session.pedal.device.product);
        document->setProperty ("serialNumber", session.pedal.device.serialNumber);
        // The unsigned values are widened to int64, which juce::var can hold, so that one above
        // 2147483647 does not turn negative.
        document->setProperty ("slots", (juce::int64) format.recordCount);
        document->setProperty ("sampleRate", (juce::int64) format.sampleRate);
        document->setProperty ("bitsPerSample", (int) format.bitsPerSample);
        document->setProperty ("channels", (int) format.numChannels);
        document->setProperty ("capacitySamples", (juce::int64) format.maxSamples);
        document->setProperty ("capacityBytes", capacityBytes);
        document->setProperty ("capacitySeconds", capacitySeconds);
        document->setProperty ("blockSize", (juce::int64) format.blockSize);
        session.out << JsonText::write (juce::var (document)) << "\n"
                    << std::flush;
        return exitSuccess;
    }

    session.out << "Pedal:        " << CliSession::placeOf (session.pedal.device) << "  " << CliSession::nameOf (session.pedal.device);

    if (session.pedal.device.serialNumber.isNotEmpty())
        session.out << ", serial " << CliSession::serialOf (session.pedal.device);

    session.out << "\nSlots:        " << format.recordCount;

    // Without slots there is no last number to show; with 99 the range reads 0 to 98.
    if (format.recordCount > 0)
        session.out << " (0 to " << (format.recordCount - 1) << ")";

    session.out << "\nSample rate:  " << format.sampleRate << " Hz"
                << "\nBits:         " << format.bitsPerSample
                << "\nChannels:     " << format.numChannels
                << "\nCapacity:     " << format.maxSamples << " samples, " << formatFileSize ((double) capacityBytes) << ", "
                << juce::String (capacitySeconds, 1) << " s"
                << "\nBlock size:   " << format.blockSize << " bytes" << std::endl;
    return exitSuccess;
}
