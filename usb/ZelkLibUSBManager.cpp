#include "ZelkLibUSBManager.h"
#include "UsbDeviceChangeSource.h"

namespace juce
{

namespace
{
    ZelkLibUSBManager* managerInstance = nullptr;

    constexpr int stringDescriptorBufferSize = 1024;
    constexpr int threadStopTimeoutMs = 1500;

    /** Reads one string descriptor into the shared buffer; empty when it is absent or unreadable. */
    String readStringDescriptor (libusb_device_handle* handle, uint8 descriptorIndex, unsigned char* buffer)
    {
        if (descriptorIndex == 0)
            return {};

        const auto length = libusb_get_string_descriptor_ascii (handle, descriptorIndex, buffer, stringDescriptorBufferSize);

        if (length <= 0)
            return {};

        return String (reinterpret_cast<const char*> (buffer), (size_t) length).trim();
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

Array<UsbDeviceInfo> ZelkLibUSBManager::getDeviceList()
{
    devices.clear();

    if (context == nullptr)
        return devices;

    libusb_device** deviceList = nullptr;
    const auto deviceCount = libusb_get_device_list (context, &deviceList);

    if (deviceCount < 0)
        return devices;

    for (ssize_t deviceIndex = 0; deviceIndex < deviceCount; ++deviceIndex)
    {
        auto* device = deviceList[deviceIndex];
        libusb_device_descriptor descriptor {};

        if (libusb_get_device_descriptor (device, &descriptor) != LIBUSB_SUCCESS)
            continue;

        const auto matchesAFilter = std::any_of (deviceFilters.begin(), deviceFilters.end(), [&] (const UsbDeviceFilter& filter)
                                                 {
                                                     return filter.vendorId == descriptor.idVendor && filter.productId == descriptor.idProduct;
                                                 });

        if (! matchesAFilter)
            continue;

        UsbDeviceInfo info;
        info.vendorId = descriptor.idVendor;
        info.productId = descriptor.idProduct;
        info.busNumber = libusb_get_bus_number (device);
        info.deviceAddress = libusb_get_device_address (device);
        info.identifier = UsbDeviceInfo::makeIdentifier (info.vendorId, info.productId, info.busNumber, info.deviceAddress);

        libusb_device_handle* handle = nullptr;

        if (libusb_open (device, &handle) == LIBUSB_SUCCESS)
        {
            unsigned char stringBuffer[stringDescriptorBufferSize] = {};

            info.manufacturer = readStringDescriptor (handle, descriptor.iManufacturer, stringBuffer);
            info.product = readStringDescriptor (handle, descriptor.iProduct, stringBuffer);
            info.serialNumber = readStringDescriptor (handle, descriptor.iSerialNumber, stringBuffer);
            info.description = UsbDeviceInfo::makeDescription (info.manufacturer, info.product, info.busNumber, info.deviceAddress);

            libusb_close (handle);
        }

        devices.add (info);
    }

    libusb_free_device_list (deviceList, 1);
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
