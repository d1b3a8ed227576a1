#include "ZelkLibUSBManager.h"
#include "UsbDeviceChangeSource.h"
#include "UsbDeviceWalk.h"

namespace juce
{

namespace
{
    ZelkLibUSBManager* managerInstance = nullptr;

    constexpr int threadStopTimeoutMs = 1500;

    std::shared_ptr<libusb_context> createTransferContext()
    {
        libusb_context* created = nullptr;

        if (libusb_init (&created) != LIBUSB_SUCCESS)
            return {};

        return std::shared_ptr<libusb_context> (created, [] (libusb_context* ending)
                                                {
                                                    libusb_exit (ending);
                                                });
    }
} // namespace

//==============================================================================
ZelkLibUSBManager* ZelkLibUSBManager::getInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (managerInstance == nullptr)
        managerInstance = new ZelkLibUSBManager();

    return managerInstance;
}

void ZelkLibUSBManager::deleteInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Forgotten before it is deleted, so nothing that runs during the teardown can reach a half-destroyed
    // manager through the getters.
    std::unique_ptr<ZelkLibUSBManager> manager (managerInstance);
    managerInstance = nullptr;
}

ZelkLibUSBManager* ZelkLibUSBManager::getInstanceWithoutCreating() noexcept
{
    return managerInstance;
}

//==============================================================================
ZelkLibUSBManager::ZelkLibUSBManager()
    : Thread ("libusb")
{
    // Without a context (no USB subsystem at all) the list stays empty and no change is ever reported.
    if (libusb_init (&context) != LIBUSB_SUCCESS)
        context = nullptr;

    // Made after the hot-plug context, which thus stays the process's first and so libusb's default.
    if (context != nullptr)
        transferContext = createTransferContext();

    changeSource = UsbDeviceChangeSource::create (*this);
    startThread();
}

ZelkLibUSBManager::~ZelkLibUSBManager()
{
    signalThreadShouldExit();
    deviceFilters.clear();
    listeners.clear();

    // The source stops delivering and wakes the thread; the thread must be gone before the context ends,
    // and the source outlives the context so that nothing libusb still holds points at freed memory.
    changeSource->stop();
    stopThread (threadStopTimeoutMs);

    if (context != nullptr)
        libusb_exit (context);

    context = nullptr;
    changeSource.reset();
    transferContext.reset();
}

//==============================================================================
void ZelkLibUSBManager::addDeviceFilter (uint16 vendorId, uint16 productId)
{
    deviceFilters.addIfNotAlreadyThere ({ vendorId, productId });
}

void ZelkLibUSBManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void ZelkLibUSBManager::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

Array<UsbDeviceInfo> ZelkLibUSBManager::getDeviceList()
{
    devices = UsbDeviceWalk::listMatchingDevices (context, deviceFilters);
    return devices;
}

void ZelkLibUSBManager::handleDeviceChange (int changeCode)
{
    // The count is read anew at every step: a listener may add another while it is being told.
    for (int listenerIndex = 0; listenerIndex < listeners.size(); ++listenerIndex)
        if (auto* listener = listeners[listenerIndex])
            listener->usbDeviceChanged (changeCode);
}

void ZelkLibUSBManager::run()
{
    changeSource->runEventLoop (*this);
}

} // namespace juce
