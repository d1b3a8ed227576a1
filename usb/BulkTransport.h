#pragma once

//==============================================================================
/**
    The pair of bulk endpoints one exchange with the pedal talks through.

    The exchange steps see the pedal only through this, so that they can also be driven by a scripted
    peer that plays back replies no real pedal sends. The program's own exchanges always run on a
    LibUSBDevice.

    Results are libusb style: a byte count, or a negative libusb error code.
*/
class BulkTransport
{
public:
    virtual ~BulkTransport() = default;

    /** Bulk IN: at most numBytes into destination, with the transport's usual timeout. */
    virtual int read (void* destination, int numBytes) = 0;

    /** Bulk IN as read, but giving up after timeoutMs. */
    virtual int readWithin (void* destination, int numBytes, unsigned int timeoutMs) = 0;

    /** Bulk OUT: numBytes from source, within timeoutMs. */
    virtual int write (const void* source, int numBytes, unsigned int timeoutMs) = 0;
};
