#include "ScriptedTransport.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <libusb.h>

namespace
{
constexpr int libusbErrors[] = { LIBUSB_ERROR_TIMEOUT, LIBUSB_ERROR_PIPE, LIBUSB_ERROR_NO_DEVICE, LIBUSB_ERROR_IO, LIBUSB_ERROR_OVERFLOW, LIBUSB_ERROR_BUSY, LIBUSB_ERROR_INTERRUPTED, LIBUSB_ERROR_NO_MEM, LIBUSB_ERROR_ACCESS, LIBUSB_ERROR_NOT_FOUND, LIBUSB_ERROR_OTHER, -1000 };
} // namespace

//==============================================================================
ScriptedTransport::ScriptedTransport (const std::uint8_t* scriptToPlay, size_t scriptSize) noexcept
    : script (scriptToPlay)
    , size (scriptSize)
{
}

std::uint32_t ScriptedTransport::takeNumber (int numBytes) noexcept
{
    std::uint32_t value = 0;

    for (int i = 0; i < numBytes; ++i)
        if (position < size)
            value |= (std::uint32_t) script[position++] << (8 * i);

    return value;
}

int ScriptedTransport::takeResult (int numBytes) noexcept
{
    ++numTransfers;

    if (isExhausted())
        return LIBUSB_ERROR_NO_DEVICE;

    const auto operation = script[position++];

    switch (operation)
    {
        case failOperation:
            return libusbErrors[takeNumber (1) % std::size (libusbErrors)];

        case countOperation:
            return (int) takeNumber (2);

        case wholeOperation:
            return numBytes;

        default:
            return operation - firstShortOperation;
    }
}

int ScriptedTransport::read (void* destination, int numBytes)
{
    const auto result = takeResult (numBytes);
    auto* bytes = static_cast<std::uint8_t*> (destination);

    // Whatever the result says, a bus may fill the buffer up to its size: its last byte must be there.
    // Touching the ends is enough for AddressSanitizer to catch a buffer shorter than it claims.
    if (numBytes > 0)
    {
        bytes[0] = 0xA5;
        bytes[numBytes - 1] = 0xA5;
    }

    if (result > 0)
    {
        const auto available = size - position;
        const auto numCopied = std::min ({ (size_t) result, (size_t) numBytes, available, (size_t) maxScriptedBytesPerRead });
        std::memcpy (bytes, script + position, numCopied);
        position += numCopied;
    }

    return result;
}

int ScriptedTransport::readWithin (void* destination, int numBytes, unsigned int)
{
    return read (destination, numBytes);
}

int ScriptedTransport::write (const void* source, int numBytes, unsigned int)
{
    // Every byte the caller claims to send must be readable: the ends show a buffer too short.
    const auto* bytes = static_cast<const std::uint8_t*> (source);

    if (numBytes > 0)
        checksum = checksum * 31u + bytes[0] + bytes[numBytes - 1];

    return takeResult (numBytes);
}
