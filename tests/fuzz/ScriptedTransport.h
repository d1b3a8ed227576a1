#pragma once

#include "usb/BulkTransport.h"

#include <cstddef>
#include <cstdint>

//==============================================================================
/**
    A peer on the bulk endpoints that plays back a script instead of a pedal.

    Every read and every write takes its outcome from the script: one operation byte, then what the
    operation needs. A read then copies its reply bytes from the script too. Once the script has run
    out, every transfer fails as if the pedal had been unplugged.

    A read copies at most maxScriptedBytesPerRead bytes from the script, enough for any reply; the rest
    of a data block keeps a fixed pattern, so that scripts stay short.

    Operation bytes:
      0        fail with the libusb error picked by the next byte
      1        report the count in the next two bytes (little-endian), whatever was asked for
      2        report the whole transfer
      3..255   report op - 3 bytes (0 to 252)

    It touches both ends of the caller's buffer for every transfer, so that a buffer smaller than the
    transfer claims shows under AddressSanitizer.
*/
class ScriptedTransport final : public BulkTransport
{
public:
    ScriptedTransport (const std::uint8_t* script, size_t scriptSize) noexcept;

    int read (void* destination, int numBytes) override;
    int readWithin (void* destination, int numBytes, unsigned int timeoutMs) override;
    int write (const void* source, int numBytes, unsigned int timeoutMs) override;

    /** True when the script has been read to its end. */
    bool isExhausted() const noexcept { return position >= size; }

    /** Reads a little-endian number of this many bytes from the script; missing bytes count as 0. */
    std::uint32_t takeNumber (int numBytes) noexcept;

    int getNumTransfers() const noexcept { return numTransfers; }

    static constexpr int maxScriptedBytesPerRead = 64;

    //==============================================================================
    /** Script bytes for the outcomes, for the programs that write seed scripts. */
    enum Operation : std::uint8_t
    {
        failOperation = 0,
        countOperation = 1,
        wholeOperation = 2,
        firstShortOperation = 3
    };

private:
    int takeResult (int numBytes) noexcept;

    const std::uint8_t* script;
    size_t size;
    size_t position = 0;
    int numTransfers = 0;
    std::uint32_t checksum = 0;
};
