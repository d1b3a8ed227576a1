#include "UsbDeviceInfo.h"

#include "PrintableText.h"

namespace juce
{

String UsbDeviceInfo::makeIdentifier (uint16 vendorId, uint16 productId, uint8 busNumber, uint8 deviceAddress)
{
    return String::formatted ("%04X %04X %02X %02X", (unsigned int) vendorId, (unsigned int) productId, (unsigned int) busNumber, (unsigned int) deviceAddress);
}

String UsbDeviceInfo::makeDescription (const String& manufacturer, const String& product, uint8 busNumber, uint8 deviceAddress)
{
    // The device list shows it as is, so a name with line breaks or escape sequences must not reach it.
    return PrintableText::escapeControlCharacters (manufacturer) + " - " + PrintableText::escapeControlCharacters (product)
           + String::formatted (" - %02X%02X", (unsigned int) busNumber, (unsigned int) deviceAddress);
}

} // namespace juce
