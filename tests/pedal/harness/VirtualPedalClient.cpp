// A small host for the virtual pedal that speaks the pedal's protocol with raw libusb calls, so that shell
// scripts can drive the harness's two-process form without the GUI:
//
//   virtual-pedal-client [--bus N --address N] list
//   virtual-pedal-client [--bus N --address N] export SLOT FILE
//   virtual-pedal-client [--bus N --address N] import SLOT FILE
//
// Without --bus and --address it takes the first device with ids 9002:0084. Exit status 0 on success.

#include <libusb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr std::uint16_t pedalVendorId = 0x9002;
constexpr std::uint16_t pedalProductId = 0x0084;

// Builds a packet of 8 bytes, or 16 in the long form: the tag, the opcode, then the record index
// and length. makeCommand (3, true, 5, 0) gives 43 4d 44 00, 03 00 00 00, 05 00 00 00, 00 00 00
// 00. The short form ignores the last two arguments.
std::vector<std::uint8_t> makeCommand (std::uint32_t opcode, bool longForm, std::uint32_t recordIndex = 0, std::uint32_t length = 0)
{
    std::vector<std::uint8_t> bytes { 'C', 'M', 'D', 0 };
    const auto append = [&bytes] (std::uint32_t value)
    {
        // Lowest byte first, whatever the host's own byte order: 300 is 0x12c and goes out as 2c
        // 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
    };

    append (opcode);

    if (longForm)
    {
        append (recordIndex);
        append (length);
    }

    return bytes;
}

std::uint32_t readLittleEndian32 (const std::uint8_t* bytes)
{
    // Each byte is widened before the shift; otherwise a top byte of 0x80 or more would be shifted
    // into the sign bit of an int. The caller must provide four readable bytes.
    return static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8)
           | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
}

// Returns 1 so that callers can report and leave in one statement. A code other than 0 adds
// libusb's name for the error.
int fail (const std::string& message, int code = 0)
{
    std::fprintf (stderr, "virtual-pedal-client: %s%s%s\n", message.c_str(), code != 0 ? ": " : "", code != 0 ? libusb_error_name (code) : "");
    return 1;
}

//==============================================================================
class PedalConnection final
{
public:
    ~PedalConnection()
    {
        // The handle must be closed before libusb_exit, so a connection may not outlive the
        // context it was opened with.
        if (handle != nullptr)
            libusb_close (handle);
    }

    // Returns 0 once the device is open and its interface claimed, otherwise a libusb error. When
    // listing fails, count is negative, the loop is skipped and the result stays
    // LIBUSB_ERROR_NOT_FOUND.
    int open (libusb_context* context, int busNumber, int deviceAddress)
    {
        libusb_device** list = nullptr;
        const auto count = libusb_get_device_list (context, &list);
        int result = LIBUSB_ERROR_NOT_FOUND;

        // Stops at the first device that opens. A matching device that refuses leaves its error in
        // result and the search goes on.
        for (ssize_t i = 0; i < count && handle == nullptr; ++i)
        {
            libusb_device_descriptor descriptor {};
            libusb_get_device_descriptor (list[i], &descriptor);
            // A negative bus number accepts a device in any place. Otherwise bus and address must
            // both match.
            const bool placeMatches = busNumber < 0
                                      || (libusb_get_bus_number (list[i]) == busNumber && libusb_get_device_address (list[i]) == deviceAddress);

            if (descriptor.idVendor == pedalVendorId && descriptor.idProduct == pedalProductId && placeMatches)
                result = libusb_open (list[i], &handle);
        }

        // The list and its references can go now, since an open handle holds a reference of its
        // own to the device.
        libusb_free_device_list (list, 1);

        if (handle == nullptr)
            return result;

        // Bulk transfers need the interface claimed first. If the claim fails, the handle stays
        // set and the destructor closes it.
        return libusb_claim_interface (handle, 0);
    }

    // Folds libusb's two results into one number: a negative error code, or the count of bytes
    // moved. After an error the partial count is dropped.
    int transfer (unsigned char endpoint, std::uint8_t* data, int length, unsigned int timeoutMs) const
    {
        int transferred = 0;
        const auto result = libusb_bulk_transfer (handle, endpoint, data, length, &transferred, timeoutMs);
        return result < 0 ? result : transferred;
    }

    // Sends a packet to endpoint 0x01 and reads the answer from 0x81, where the top bit marks the
    // direction towards the host. The reply buffer is always 4096 bytes long, so callers must
    // judge the answer by the returned count and not by reply.size().
    int command (const std::vector<std::uint8_t>& packet, std::vector<std::uint8_t>& reply) const
    {
        transfer (0x01, const_cast<std::uint8_t*> (packet.data()), static_cast<int> (packet.size()), 1000);
        reply.assign (4096, 0);
        return transfer (0x81, reply.data(), 4096, 1000);
    }

    /** DevInfo then WavInfo; the block size on success, or a negative code. */
    long handshake() const
    {
        std::vector<std::uint8_t> reply;

        if (command (makeCommand (0, false), reply) < 1)
            return LIBUSB_ERROR_IO;

        if (command (makeCommand (1, false), reply) != 24)
            return LIBUSB_ERROR_IO;

        // The block size is the last four of the 24 bytes, at offset 20. A reported 0 becomes 1,
        // because the transfer loops would otherwise ask for nothing and never advance.
        return std::max<long> (1, readLittleEndian32 (reply.data() + 20));
    }

    libusb_device_handle* handle = nullptr;
};

// Prints every USB device libusb can see, without filtering by id.
int listPedals (libusb_context* context)
{
    libusb_device** list = nullptr;
    const auto count = libusb_get_device_list (context, &list);

    for (ssize_t i = 0; i < count; ++i)
    {
        libusb_device_descriptor descriptor {};
        libusb_get_device_descriptor (list[i], &descriptor);
        std::string texts[3];
        libusb_device_handle* handle = nullptr;

        // A device that cannot be opened, for example for lack of permission, is still listed,
        // with empty texts.
        if (libusb_open (list[i], &handle) == 0)
        {
            const std::uint8_t indices[] { descriptor.iManufacturer, descriptor.iProduct, descriptor.iSerialNumber };

            for (int t = 0; t < 3; ++t)
            {
                unsigned char text[256] {};

                // String index 0 means that the device has no such string, so it is not asked for.
                if (indices[t] != 0 && libusb_get_string_descriptor_ascii (handle, indices[t], text, sizeof (text)) > 0)
                    texts[t] = reinterpret_cast<const char*> (text);
            }

            libusb_close (handle);
        }

        std::printf ("bus %d address %d id %04x:%04x manufacturer '%s' product '%s' serial '%s'\n",
                     libusb_get_bus_number (list[i]),
                     libusb_get_device_address (list[i]),
                     descriptor.idVendor,
                     descriptor.idProduct,
                     texts[0].c_str(),
                     texts[1].c_str(),
                     texts[2].c_str());
    }

    libusb_free_device_list (list, 1);
    return count < 0 ? fail ("cannot list devices", static_cast<int> (count)) : 0;
}

int exportPhrase (const PedalConnection& pedal, std::uint32_t slot, const std::string& path)
{
    const auto blockSize = pedal.handshake();

    if (blockSize < 0)
        return fail ("handshake failed", static_cast<int> (blockSize));

    std::vector<std::uint8_t> reply;

    // The answer must be exactly 8 bytes; the phrase length is in the second four.
    if (pedal.command (makeCommand (3, true, slot, 0), reply) != 8)
        return fail ("no answer to the read command");

    const auto dataLength = readLittleEndian32 (reply.data() + 4);
    std::vector<std::uint8_t> phrase (dataLength, 0);
    std::uint32_t received = 0;

    while (received < dataLength)
    {
        // The last request shrinks to what is left. With blocks of 64 and a phrase of 150 bytes,
        // full reads ask for 64, 64 and 22.
        const auto wanted = std::min (static_cast<std::uint32_t> (blockSize), dataLength - received);
        const auto result = pedal.transfer (0x81, phrase.data() + received, static_cast<int> (wanted), 1000);

        if (result < 0)
            return fail ("data phase failed after " + std::to_string (received) + " bytes", result);

        received += wanted < blockSize ? wanted : static_cast<std::uint32_t> (result);
    }

    // Opened only after the data phase has ended, so a failed transfer leaves an existing file as
    // it was.
    std::ofstream file (path, std::ios::binary);
    file.write (reinterpret_cast<const char*> (phrase.data()), static_cast<std::streamsize> (phrase.size()));
    return file ? 0 : fail ("cannot write " + path);
}

int importPhrase (const PedalConnection& pedal, std::uint32_t slot, const std::string& path)
{
    // Opening at the end makes tellg give the file's size, which the command must announce before
    // any data. The whole file is read before the handshake, so an unreadable one sends nothing to
    // the pedal.
    std::ifstream file (path, std::ios::binary | std::ios::ate);

    if (! file)
        return fail ("cannot read " + path);

    std::vector<std::uint8_t> phrase (static_cast<std::size_t> (file.tellg()));
    file.seekg (0);

    if (! file.read (reinterpret_cast<char*> (phrase.data()), static_cast<std::streamsize> (phrase.size())))
        return fail ("cannot read " + path);

    const auto blockSize = pedal.handshake();

    if (blockSize < 0)
        return fail ("handshake failed", static_cast<int> (blockSize));

    std::vector<std::uint8_t> reply;
    pedal.command (makeCommand (2, true, slot, static_cast<std::uint32_t> (phrase.size())), reply);

    for (std::size_t sent = 0; sent < phrase.size();)
    {
        // One block at most per transfer. The position moves by the count libusb reports, so a
        // short write resumes where it stopped. Each block may take 60 seconds, against one second
        // for the other transfers.
        const auto count = std::min<std::size_t> (static_cast<std::size_t> (blockSize), phrase.size() - sent);
        const auto result = pedal.transfer (0x01, phrase.data() + sent, static_cast<int> (count), 60000);

        if (result < 0)
            return fail ("data phase failed after " + std::to_string (sent) + " bytes", result);

        sent += static_cast<std::size_t> (result);
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> arguments (argv + 1, argv + argc);
    int busNumber = -1, deviceAddress = -1;

    // Takes option pairs off the front only, in either order, so the command word is then at index
    // 0.
    while (arguments.size() >= 2 && (arguments[0] == "--bus" || arguments[0] == "--address"))
    {
        (arguments[0] == "--bus" ? busNumber : deviceAddress) = std::atoi (arguments[1].c_str());
        arguments.erase (arguments.begin(), arguments.begin() + 2);
    }

    const bool isList = arguments.size() == 1 && arguments[0] == "list";
    const bool isTransfer = arguments.size() == 3 && (arguments[0] == "export" || arguments[0] == "import");

    if (! isList && ! isTransfer)
    {
        std::fprintf (stderr, "usage: virtual-pedal-client [--bus N --address N] list | export SLOT FILE | import SLOT FILE\n");
        return 2;
    }

    libusb_context* context = nullptr;

    if (const auto result = libusb_init (&context); result != 0)
        return fail ("cannot start libusb", result);

    int exitCode = 0;

    if (isList)
    {
        exitCode = listPedals (context);
    }
    else
    {
        // Lives in this inner block so that its destructor closes the handle before libusb_exit
        // below.
        PedalConnection pedal;

        if (const auto result = pedal.open (context, busNumber, deviceAddress); result != 0)
        {
            exitCode = fail ("cannot open the pedal", result);
        }
        else
        {
            // Base 0 accepts several notations: "16" and "0x10" both mean slot 16, while a leading
            // zero means octal.
            const auto slot = static_cast<std::uint32_t> (std::strtoul (arguments[1].c_str(), nullptr, 0));
            exitCode = arguments[0] == "export" ? exportPhrase (pedal, slot, arguments[2]) : importPhrase (pedal, slot, arguments[2]);
        }
    }

    libusb_exit (context);
    return exitCode;
}
