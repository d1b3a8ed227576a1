#pragma once

#include "LatestTaskWorker.h"
#include "TransferOutcome.h"
#include "protocol/WavInfo.h"
#include "usb/UsbDeviceInfo.h"

#include <libusb.h>

#include <memory>
#include <optional>

//==============================================================================
/**
    Runs the window's device query (open, configure, both endpoints, the handshake) on a thread of its
    own, so that the message thread never waits for a pedal: one that does not answer keeps a query
    busy for seconds.

    One query runs at a time. A query asked for while another runs waits for it, and replaces one that
    was already waiting and never ran. The answer of the last query that ran stays until it is taken.
*/
class DeviceQueryWorker final
{
public:
    /** What a query found out. */
    struct Result
    {
        int queryId = 0;
        bool succeeded = false;
        WavInfo wavInfo;

        /** How the query's exchange ended, for a window that says why a pedal cannot be used. */
        TransferOutcome outcome;
    };

    DeviceQueryWorker();

    /** Waits for a running query to end, which its transfers' timeouts bound. */
    ~DeviceQueryWorker();

    /** Queries the device in the given context; the result carries the id. The context is held until
        the query has ended. */
    void startQuery (int queryId, const juce::UsbDeviceInfo& device, std::shared_ptr<libusb_context> context);

    /** The answer of the last query that ended since the last call, if any. */
    std::optional<Result> takeResult();

    /** Blocks until no query runs or waits; for an exchange that must not interleave with one. */
    void waitUntilIdle();

    /** The query's own steps, on the calling thread. */
    static Result runQuery (int queryId, const juce::UsbDeviceInfo& device, libusb_context* context);

private:
    LatestTaskWorker<Result> worker;

    JUCE_DECLARE_NON_COPYABLE (DeviceQueryWorker)
};
