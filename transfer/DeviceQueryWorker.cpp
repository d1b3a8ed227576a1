#include "DeviceQueryWorker.h"

#include "JobGate.h"
#include "transfer/PhraseTransfer.h"

//==============================================================================
DeviceQueryWorker::DeviceQueryWorker() = default;

DeviceQueryWorker::~DeviceQueryWorker()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        shouldExit = true;
        waitingRequest.reset();
    }

    stateChanged.notify_all();

    if (thread.joinable())
        thread.join();
}

//==============================================================================
void DeviceQueryWorker::startQuery (int queryId, const juce::UsbDeviceInfo& device, std::shared_ptr<libusb_context> context)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        waitingRequest = Request { queryId, device, std::move (context) };

        // Started on first use: a window that never sees a pedal needs no thread.
        if (! thread.joinable())
            thread = std::thread ([this]
                                  {
                                      run();
                                  });
    }

    stateChanged.notify_all();
}

std::optional<DeviceQueryWorker::Result> DeviceQueryWorker::takeResult()
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto result = std::move (lastResult);
    lastResult.reset();
    return result;
}

void DeviceQueryWorker::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock (mutex);
    stateChanged.wait (lock, [this]
                       {
                           return shouldExit || (! queryRunning && ! waitingRequest.has_value());
                       });
}

//==============================================================================
void DeviceQueryWorker::run()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        stateChanged.wait (lock, [this]
                           {
                               return shouldExit || waitingRequest.has_value();
                           });

        if (shouldExit)
            return;

        const auto request = std::move (*waitingRequest);
        waitingRequest.reset();
        queryRunning = true;

        lock.unlock();
        auto result = [&request]
        {
            const std::lock_guard<std::mutex> exchange (JobGate::getInstance().getExchangeLock());
            return runQuery (request.queryId, request.device, request.context.get());
        }();
        lock.lock();

        lastResult = std::move (result);
        queryRunning = false;
        stateChanged.notify_all();
    }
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
    result.wavInfo = format;
    return result;
}
