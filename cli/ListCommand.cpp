/*
 * Prints the pedals found on the bus without choosing one, as a JSON document or as one line per
 * pedal. A pedal that cannot be opened is still listed, with the reason. Finding none also ends in
 * success: the JSON then holds an empty array and the text says that no pedal is connected.
 */
#include "ListCommand.h"

#include "CliExitCode.h"
#include "JsonText.h"
#include "usb/PedalAccess.h"

int ListCommand::run()
{
    const auto devices = CliSession::listPedals (session.context);

    if (arguments.json)
    {
        juce::Array<juce::var> entries;

        for (const auto& device : devices)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("bus", (int) device.busNumber);
            entry->setProperty ("address", (int) device.deviceAddress);
            entry->setProperty ("device", CliSession::placeOf (device));
            // The strings go in unchanged, since JsonText escapes control characters when it
            // writes them.
            entry->setProperty ("manufacturer", device.manufacturer);
            entry->setProperty ("product", device.product);
            entry->setProperty ("serialNumber", device.serialNumber);
            entry->setProperty ("state", device.isAccessible() ? "ready" : "not accessible");

            // A pedal that is ready has no error or fix property at all, so a reader must test for
            // them. An access problem adds both; another failure to open adds the error name
            // alone.
            if (! device.isAccessible())
            {
                entry->setProperty ("error", juce::String (libusb_error_name (device.openError)));

                if (PedalAccess::isAccessProblem (device.openError))
                    entry->setProperty ("fix", PedalAccess::getFix());
            }

            entries.add (juce::var (entry));
        }

        auto* document = new juce::DynamicObject();
        document->setProperty ("pedals", entries);
        session.out << JsonText::write (juce::var (document)) << "\n"
                    << std::flush;
        return exitSuccess;
    }

    if (devices.isEmpty())
    {
        session.out << "No pedal is connected." << std::endl;
        return exitSuccess;
    }

    for (const auto& device : devices)
    {
        // Pads to at least 8 characters so that the text after it lines up; a longer place is not
        // cut.
        auto line = CliSession::placeOf (device).paddedRight (' ', 8);

        if (device.isAccessible())
        {
            line << CliSession::nameOf (device);

            if (device.serialNumber.isNotEmpty())
                line << ", serial " << CliSession::serialOf (device);

            line << ": ready";
        }
        else if (PedalAccess::isAccessProblem (device.openError))
        {
            line << "pedal found but not accessible: " << PedalAccess::getFix();
        }
        else
        {
            line << "pedal found but not accessible (" << juce::String (libusb_error_name (device.openError)) << ")";
        }

        session.out << line << std::endl;
    }

    return exitSuccess;
}
