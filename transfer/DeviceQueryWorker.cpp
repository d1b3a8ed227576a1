/*
 * Runs a pedal's format query as a task of a LatestTaskWorker: startQuery() hands it over,
 * runQuery() does the exchange on the worker's thread, and takeResult() fetches the answer with
 * the caller's id.
 */
#include "DeviceQueryWorker.h"

#include "JobGate.h"
#include "transfer/PhraseTransfer.h"

//==============================================================================
DeviceQueryWorker::DeviceQueryWorker() = default;

DeviceQueryWorker::~DeviceQueryWorker() = default;

//==============================================================================
void DeviceQueryWorker::startQuery (int queryId, const juce::UsbDeviceInfo& device, std::shared_ptr<libusb_context> context)
{
    worker.start ([queryId, device, context = std::move (context)]
                  {
                      // Locked inside the task, so that waiting for another exchange holds up the
                      // worker and not the caller of startQuery(). runQuery() itself takes no
                      // lock.
                      const std::lock_guard<std::mutex> exchange (JobGate::getInstance().getExchangeLock());
                      return runQuery (queryId, device, context.get());
                  });
}

std::optional<DeviceQueryWorker::Result> DeviceQueryWorker::takeResult()
{
    return worker.takeAnswer();
}

void DeviceQueryWorker::waitUntilIdle()
{
    worker.waitUntilIdle();
}

DeviceQueryWorker::Result DeviceQueryWorker::runQuery (int queryId, const juce::UsbDeviceInfo& device, libusb_context* context)
{
    Result result;
    result.queryId = queryId;

    // The same opening and handshake as a transfer's, with the same recovery of a pedal left mid-phrase.
    TransferReport silentReport;
    WavInfo format;
    result.outcome = PhraseTransfer::readFormat ({ context, device }, format, silentReport);
    result.succeeded = result.outcome.succeeded();
    // Copied even after a failure, so succeeded must be looked at first.
    result.wavInfo = format;
    return result;
}
