/*
 * Reads the harness's command line into settings for one or more pedals, a few options for the
 * harness itself and the command line of the program to run. parse() walks the arguments from left
 * to right: flags are handled directly, and options with a value go through a table of setters
 * that check the text and store it. Pedal options act on the last pedal in the list, so their
 * place relative to "--pedal" matters. Number checks go through parseNumber(), which
 * HarnessControl uses as well.
 */
#include "HarnessOptions.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace
{
// Fills the reply with a counting pattern, so that a missing or shifted byte shows: size 4 gives
// 1, 2, 3, 4. The count wraps at a byte, so the 256th byte is 0 and the 257th is 1 again. The size
// must not be negative; the option that calls this allows 0 to 4096.
std::vector<std::uint8_t> makeDevInfo (int size)
{
    std::vector<std::uint8_t> bytes (static_cast<std::size_t> (size));

    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t> (i + 1);

    return bytes;
}
} // namespace

// Accepts a number only when the whole text after it is used up and it lies within both limits,
// which are inclusive. Base 0 lets the prefix choose the notation: "0x10" is 16, "010" is octal
// and gives 8, and "12x" is refused because of the letter left over. On failure result is not
// touched, so callers can keep a default in it.
bool HarnessOptions::parseNumber (const std::string& text, long long minimum, long long maximum, long long& result)
{
    // strtoll would turn an empty text into 0 with end at the terminator, which would pass the
    // checks below as a valid 0.
    if (text.empty())
        return false;

    // strtoll sets errno when the number overflows but does not reset it on success, so an old
    // error would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const auto value = std::strtoll (text.c_str(), &end, 0);

    if (errno != 0 || end == nullptr || *end != '\0' || value < minimum || value > maximum)
        return false;

    result = value;
    return true;
}

bool HarnessOptions::parse (int argc, const char* const* argv, std::string& error)
{
    // There is at least one pedal from the start, which is what makes the pedals.back() calls
    // below valid and lets options for the first pedal come without "--pedal".
    pedals.assign (1, Pedal());

    using Setter = std::function<bool (Pedal&, const std::string&)>;

    // Makes a setter that parses the text, checks it against the limits and calls apply only when
    // it fits. The limits given in the table are therefore what keeps the casts in its lambdas
    // from losing bits; widen one only together with the field's type.
    const auto number = [] (long long minimum, long long maximum, auto apply) -> Setter
    {
        // Captures by copy because the setter is stored in the table and is called after the
        // limits and apply, which are parameters here, are gone.
        return [=] (Pedal& pedal, const std::string& text)
        {
            long long value = 0;

            if (! parseNumber (text, minimum, maximum, value))
                return false;

            apply (pedal, value);
            return true;
        };
    };

    // Makes a setter that takes the text as it is and cannot fail. An empty value is accepted too,
    // which is how a descriptor string is switched off.
    const auto text = [] (auto apply) -> Setter
    {
        return [=] (Pedal& pedal, const std::string& value)
        {
            apply (pedal, value);
            return true;
        };
    };

    constexpr long long max32 = 0xffffffffLL;

    // Holds the options that take a value and belong to a pedal. A setter returns false for a bad
    // value, and the loop below turns that into the error message, so a new option of this kind
    // needs an entry here and a line in getUsage().
    const std::map<std::string, Setter> pedalOptions {
        { "--bus", number (1, 127, [] (Pedal& p, long long v)
                           {
                               p.device.busNumber = static_cast<int> (v);
                           }) },
        { "--address", number (1, 127, [] (Pedal& p, long long v)
                               {
                                   p.device.deviceAddress = static_cast<int> (v);
                               }) },
        { "--vendor-id", number (0, 0xffff, [] (Pedal& p, long long v)
                                 {
                                     p.device.vendorId = static_cast<std::uint16_t> (v);
                                 }) },
        { "--product-id", number (0, 0xffff, [] (Pedal& p, long long v)
                                  {
                                      p.device.productId = static_cast<std::uint16_t> (v);
                                  }) },
        { "--manufacturer", text ([] (Pedal& p, const std::string& v)
                                  {
                                      p.device.manufacturer = v;
                                  }) },
        { "--product", text ([] (Pedal& p, const std::string& v)
                             {
                                 p.device.product = v;
                             }) },
        { "--serial", text ([] (Pedal& p, const std::string& v)
                            {
                                p.device.serialNumber = v;
                            }) },
        { "--configurations", number (1, 8, [] (Pedal& p, long long v)
                                      {
                                          p.device.numConfigurations = static_cast<int> (v);
                                      }) },
        { "--alt-settings", number (1, 8, [] (Pedal& p, long long v)
                                    {
                                        p.device.numAlternateSettings = static_cast<int> (v);
                                    }) },
        { "--record-count", number (0, max32, [] (Pedal& p, long long v)
                                    {
                                        p.wavInfo.recordCount = static_cast<std::uint32_t> (v);
                                    }) },
        { "--sample-rate", number (0, max32, [] (Pedal& p, long long v)
                                   {
                                       p.wavInfo.sampleRate = static_cast<std::uint32_t> (v);
                                   }) },
        { "--bits-per-sample", number (0, 0xffff, [] (Pedal& p, long long v)
                                       {
                                           p.wavInfo.bitsPerSample = static_cast<std::uint16_t> (v);
                                       }) },
        { "--channels", number (0, 0xffff, [] (Pedal& p, long long v)
                                {
                                    p.wavInfo.numChannels = static_cast<std::uint16_t> (v);
                                }) },
        { "--max-samples", number (0, max32, [] (Pedal& p, long long v)
                                   {
                                       p.wavInfo.maxSamples = static_cast<std::uint32_t> (v);
                                   }) },
        { "--block-size", number (0, max32, [] (Pedal& p, long long v)
                                  {
                                      p.wavInfo.blockSize = static_cast<std::uint32_t> (v);
                                  }) },
        { "--devinfo-size", number (0, 4096, [] (Pedal& p, long long v)
                                    {
                                        p.devInfo = makeDevInfo (static_cast<int> (v));
                                    }) },
        { "--fault", text ([] (Pedal& p, const std::string& v)
                           {
                               // Only stored at this point: the wording is not checked here, so a
                               // mistake in it does not make parse() fail.
                               p.faults.push_back (v);
                           }) },
        { "--endpoints", [] (Pedal& p, const std::string& v)
          {
              std::vector<std::uint8_t> addresses;
              std::stringstream list (v);
              std::string item;

              // Reads "0x81,0x01" as 129 and 1 and keeps that order. An empty item between two
              // commas is refused by parseNumber(), while a comma at the very end adds nothing,
              // because getline finds no further item. An empty value gives an empty list.
              while (std::getline (list, item, ','))
              {
                  long long address = 0;

                  if (! parseNumber (item, 0, 0xff, address))
                      return false;

                  addresses.push_back (static_cast<std::uint8_t> (address));
              }

              // Assigned only after every item was read, so the given list replaces the default
              // endpoints as a whole and is not added to them.
              p.device.endpoints = addresses;
              return true;
          } },
        { "--slot", [] (Pedal& p, const std::string& v)
          {
              // Splits at the first "=", so the file name may contain more of them: "2=a=b.raw"
              // means slot 2 and the file "a=b.raw". Both sides must have text; parseNumber()
              // refuses an empty index.
              const auto equals = v.find ('=');
              long long index = 0;

              if (equals == std::string::npos || equals + 1 == v.size() || ! parseNumber (v.substr (0, equals), 0, max32, index))
                  return false;

              p.slotFiles.emplace_back (static_cast<std::uint32_t> (index), v.substr (equals + 1));
              return true;
          } },
    };

    // Starts at 1 because argv[0] is the harness's own name.
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument == "--")
        {
            // The "--" itself is left out. When it is the last argument the range is empty, and so
            // is the program's command line.
            program.assign (argv + i + 1, argv + argc);
            break;
        }

        if (argument == "--help" || argument == "-h")
        {
            // Returns at once, so arguments after the help option are not checked; a mistake
            // before it is still reported as an error.
            helpRequested = true;
            return true;
        }

        if (argument == "--pedal")
        {
            // The new pedal starts from the defaults and takes over nothing but the address,
            // counted up by one: after a pedal at 5 it gets 6. It does not inherit the bus or any
            // other option. After a pedal at 127 the sum is 128, outside the range "--address"
            // accepts, so such a pedal needs an address of its own.
            Pedal next;
            next.device.deviceAddress = pedals.back().device.deviceAddress + 1;
            pedals.push_back (next);
            continue;
        }

        if (argument == "--no-access")
        {
            pedals.back().denyAccess = true;
            continue;
        }

        if (argument == "--unplugged")
        {
            pedals.back().startUnplugged = true;
            continue;
        }

        if (argument == "--verbose")
        {
            verbose = true;
            continue;
        }

        // Only two dashes mark an option here, so a word such as "-x" already counts as the start
        // of the program's command line. The tests above have to come first, as "-h" would
        // otherwise end up here.
        if (argument.rfind ("--", 0) != 0)
        {
            // The first word that is not an option starts the program's command line.
            program.assign (argv + i, argv + argc);
            break;
        }

        // The two harness options are missing from the table because its setters can only reach a
        // pedal, and these values belong to the whole harness. An unknown name is reported before
        // its value is looked at.
        const auto option = pedalOptions.find (argument);
        const bool isHarnessOption = argument == "--control" || argument == "--received-dir";

        if (option == pedalOptions.end() && ! isHarnessOption)
        {
            error = "unknown option " + argument;
            return false;
        }

        if (i + 1 >= argc)
        {
            error = argument + " needs a value";
            return false;
        }

        // Moves past the value, so the loop does not read it as an option. It is taken as it
        // stands, even with leading dashes: "--serial --verbose" sets the serial number to
        // "--verbose".
        const std::string value = argv[++i];

        if (argument == "--control")
        {
            controlPath = value;
            continue;
        }

        if (argument == "--received-dir")
        {
            receivedDir = value;
            continue;
        }

        // option is a real entry here: both harness options have gone on to the next argument, and
        // unknown names have returned.
        if (! option->second (pedals.back(), value))
        {
            error = "bad value for " + argument + ": " + value;
            return false;
        }
    }

    return true;
}

// The defaults in this text are written out by hand and must be kept in step with
// PedalDeviceConfig and PedalWavInfo; 5292000, for example, is maxSamples, 44100 * 2 * 60. The
// commands and fault words likewise repeat what HarnessControl understands.
std::string HarnessOptions::getUsage()
{
    return R"(usage: virtual-pedal-harness [options] [--] [program [arguments...]]

Serves virtual looper pedals on umockdev's USB bus and runs the program under umockdev's preload, so that
its libusb finds them. Exits with the program's exit status (128 + signal number when it was killed).
Without a program it serves the pedals until it gets "quit" or SIGINT/SIGTERM.

Harness options:
  --control PATH         make a FIFO at PATH and take commands from it, one per line (see below)
  --received-dir DIR     write what the pedals receive into DIR (see below)
  --verbose              print every command the pedals receive on stderr
  --pedal                start the options of one more pedal (its address defaults to the last one + 1)

Pedal options (for the first pedal, or the one after the last --pedal):
  --bus N --address N    place on the bus (default 1 and 5)
  --vendor-id ID --product-id ID         (default 0x9002 and 0x0084)
  --manufacturer TEXT --product TEXT --serial TEXT   (default Maker, Pedal, VP0001; empty means none)
  --configurations N --alt-settings N    (default 1 and 1)
  --endpoints LIST       bulk endpoint addresses in descriptor order (default 0x81,0x01)
  --record-count N --sample-rate N --bits-per-sample N --channels N --max-samples N --block-size N
                         the WavInfo reply (default 8, 44100, 16, 2, 5292000, 4096)
  --devinfo-size N       the DevInfo reply's length (default 16)
  --slot INDEX=FILE      the phrase that slot INDEX sends when read (repeatable)
  --unplugged            start with the pedal off the bus
  --no-access            give the device node mode 000, as without the udev rule (a program
                         run as root must also drop CAP_DAC_OVERRIDE to be refused)
  --fault TEXT           a fault, as the control command "fault TEXT" (repeatable)

Control commands:
  plug | unplug | replug             hot-plug the selected pedal
  select N                           later commands go to pedal N (0 is the first)
  slot INDEX FILE | clear-slot INDEX set or clear a slot
  wavinfo FIELD=VALUE...             recordCount sampleRate bitsPerSample numChannels maxSamples blockSize
  fault reply STEP [silent] [size=N] [stall] [stall-command] [delay=MS]
                                     STEP is devinfo, wavinfo, send or read; no flags clears the step
  fault data to-host|from-host [vanish=K] [stall=K] [stop=K] [piece=N] [delay=MS] [corrupt=N]
                                     corrupt=N: a phrase sent to the pedal is stored with its
                                     Nth byte from the end inverted
  fault clear
  status                             print the summary of every pedal on stderr
  quit                               stop the program (SIGTERM) or, without one, the harness

Files in the received folder (pedal 0; pedal N > 0 gets the prefix "pedalN-"):
  slotI.bin      the bytes of the last completed send phase into slot I
  commands.log   one line per command: index, opcode, slot, length and the wire bytes in hex
  summary.txt    whether the pedal is on the bus (plugged=0|1), and every send and read phase, rewritten on every change
)";
}
