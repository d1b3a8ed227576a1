#include "DeviceListReader.h"

#include "usb/UsbDeviceWalk.h"

//==============================================================================
DeviceListReader::DeviceListReader() = default;

DeviceListReader::~DeviceListReader()
{
    stop();
}

//==============================================================================
void DeviceListReader::startReading (libusb_context* context, const juce::Array<juce::UsbDeviceFilter>& filters)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (shouldExit)
            return;

        waitingRequest = Request { context, filters };

        if (! thread.joinable())
            thread = std::thread ([this]
                                  {
                                      run();
                                  });
    }

    stateChanged.notify_all();
}

std::optional<juce::Array<juce::UsbDeviceInfo>> DeviceListReader::takeList()
{
    const std::lock_guard<std::mutex> lock (mutex);
    auto list = std::move (lastList);
    lastList.reset();
    return list;
}

void DeviceListReader::stop()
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
void DeviceListReader::run()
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

        lock.unlock();
        auto list = UsbDeviceWalk::listMatchingDevices (request.context, request.filters);
        lock.lock();

        lastList = std::move (list);
    }
}
