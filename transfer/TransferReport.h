#pragma once

#include "protocol/WavInfo.h"

#include <juce_core/juce_core.h>

//==============================================================================
/**
    What a transfer tells its front end while it runs. Every call comes on the transfer's own thread;
    the defaults ignore it.
*/
class TransferReport
{
public:
    virtual ~TransferReport() = default;

    /** The steps a user may want to see named, in the order a transfer reaches them. */
    enum class Stage
    {
        connecting, ///< opening the pedal and asking for its format
        decoding, ///< converting the file to import into the pedal's format
        receiving, ///< the data phase of an export
        sending, ///< the data phase of an import
        keepingSnapshot, ///< a replacement reads the slot's phrase to keep it as a snapshot
        verifying ///< a replacement reads the slot back to compare it with what was sent
    };

    virtual void stageReached (Stage) {}

    /** The pedal's WavInfo reply, as it came, before the transfer judges it. */
    virtual void formatRead (const WavInfo&) {}

    /** The file an import is about to send, in the pedal's format, before any of it is sent: its bytes
        where they are in memory (nullptr where they are sent from their file) and their number. */
    virtual void phraseToSend (const void* data, size_t numBytes) { juce::ignoreUnused (data, numBytes); }

    /** After every transfer of a data phase: the bytes moved before it, its libusb result (a byte count
        or a negative error) and the length of the whole phrase. */
    virtual void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes)
    {
        juce::ignoreUnused (bytesBefore, result, totalBytes);
    }

    /** Asked before every block: true stops the data phase there (Step::stopped). */
    virtual bool shouldStop() { return false; }
};
