/*
 * Builds the device and configuration descriptors of a simulated pedal once, in the constructor,
 * and keeps them as raw bytes. The getters hand those bytes out for control requests, and
 * makeUmockdevRecord writes the same bytes in hex into the sysfs record, so both views of the
 * device agree. String descriptors are made on request from the configured texts. The string
 * indexes 1 to 3 written by the constructor and the order of the table in getStringText have to
 * stay in step.
 */
#include "PedalDescriptors.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// Bits above the lowest 16 are dropped. 0x0200 is stored as 00 02.
void appendLittleEndian16 (std::vector<std::uint8_t>& bytes, int value)
{
    bytes.push_back (static_cast<std::uint8_t> (value & 0xff));
    bytes.push_back (static_cast<std::uint8_t> ((value >> 8) & 0xff));
}

// Cuts its result at 127 characters, so only short pieces go through here; the descriptors' hex
// and the configured texts are joined as strings instead. The attribute lets the compiler check
// the arguments against the pattern.
__attribute__ ((format (printf, 1, 2))) std::string format (const char* pattern, ...)
{
    char text[128];
    va_list arguments;
    va_start (arguments, pattern);
    std::vsnprintf (text, sizeof (text), pattern, arguments);
    va_end (arguments);
    return text;
}

/** A sysfs attribute's value as umockdev's description reads it back: control characters and the
    backslash as octal escapes. */
std::string escapeAttribute (const std::string& value)
{
    std::string escaped;

    for (const auto c : value)
    {
        // Where plain char is signed, a byte from 0x80 up would be negative and pass the test for
        // control characters, so it is compared as unsigned.
        const auto byte = static_cast<unsigned char> (c);

        // A newline becomes \012 and a backslash \134. Left as it is, a newline would end the
        // record's line early.
        if (byte < 0x20 || byte == 0x7f || byte == '\\')
            escaped += format ("\\%03o", byte);
        else
            escaped += c;
    }

    return escaped;
}

constexpr int deviceDescriptorType = 1;
constexpr int configurationDescriptorType = 2;
constexpr int stringDescriptorType = 3;
constexpr int interfaceDescriptorType = 4;
constexpr int endpointDescriptorType = 5;
constexpr int bulkTransferType = 2;
constexpr int vendorSpecificClass = 0xff;
} // namespace

//==============================================================================
PedalDescriptors::PedalDescriptors (const PedalDeviceConfig& configToUse)
    : config (configToUse)
{
    auto& device = deviceDescriptor;
    device.push_back (18);
    device.push_back (deviceDescriptorType);
    appendLittleEndian16 (device, 0x0200); // USB 2.0
    device.push_back (0); // class, subclass and protocol come from the interface
    device.push_back (0);
    device.push_back (0);
    device.push_back (64); // control endpoint's max packet size
    appendLittleEndian16 (device, config.vendorId);
    appendLittleEndian16 (device, config.productId);
    appendLittleEndian16 (device, 0x0100); // device release 1.00
    // Index 0 tells the host that there is no such string. getStringText treats an empty text as
    // missing too, so an index given here can be fetched.
    device.push_back (config.manufacturer.empty() ? 0 : 1);
    device.push_back (config.product.empty() ? 0 : 2);
    device.push_back (config.serialNumber.empty() ? 0 : 3);
    device.push_back (static_cast<std::uint8_t> (config.numConfigurations));

    // Values start at 1 because USB keeps 0 for the unconfigured state, while descriptor indexes
    // start at 0: index 0 holds value 1.
    for (int configurationValue = 1; configurationValue <= config.numConfigurations; ++configurationValue)
    {
        std::vector<std::uint8_t> interfaces;

        for (int alternateSetting = 0; alternateSetting < config.numAlternateSettings; ++alternateSetting)
        {
            interfaces.push_back (9);
            interfaces.push_back (interfaceDescriptorType);
            interfaces.push_back (0); // interface number
            interfaces.push_back (static_cast<std::uint8_t> (alternateSetting));
            // Each alternate setting repeats the full endpoint list, so this count is the same in
            // all of them.
            interfaces.push_back (static_cast<std::uint8_t> (config.endpoints.size()));
            interfaces.push_back (vendorSpecificClass);
            interfaces.push_back (0);
            interfaces.push_back (0);
            interfaces.push_back (0); // no interface string

            for (auto address : config.endpoints)
            {
                interfaces.push_back (7);
                interfaces.push_back (endpointDescriptorType);
                interfaces.push_back (address);
                interfaces.push_back (bulkTransferType);
                appendLittleEndian16 (interfaces, config.maxPacketSize);
                interfaces.push_back (0); // polling interval, unused by bulk endpoints
            }
        }

        std::vector<std::uint8_t> configuration;
        configuration.push_back (9);
        configuration.push_back (configurationDescriptorType);
        // The total covers this header and everything after it, which is why the interfaces are
        // built first. One alternate setting with two endpoints gives 9 + 9 + 2 * 7 = 32.
        appendLittleEndian16 (configuration, 9 + static_cast<int> (interfaces.size()));
        // Alternate settings are variants of interface 0 and do not raise this count.
        configuration.push_back (1); // one interface
        configuration.push_back (static_cast<std::uint8_t> (configurationValue));
        configuration.push_back (0); // no configuration string
        configuration.push_back (0x80); // bus powered
        configuration.push_back (50); // 100 mA
        configuration.insert (configuration.end(), interfaces.begin(), interfaces.end());
        configurationDescriptors.push_back (std::move (configuration));
    }
}

std::optional<std::vector<std::uint8_t>> PedalDescriptors::getConfigurationDescriptor (int index) const
{
    // An index outside the list gives no descriptor, which the control request handler answers
    // with a stall.
    if (index < 0 || index >= static_cast<int> (configurationDescriptors.size()))
        return std::nullopt;

    return configurationDescriptors[static_cast<std::size_t> (index)];
}

// The result points into this object's own configuration, so it must not be kept longer than the
// object.
const std::string* PedalDescriptors::getStringText (int index) const
{
    const std::string* texts[] { &config.manufacturer, &config.product, &config.serialNumber };

    // The range is tested first, as the table has no entry for index 0 or below, nor above 3.
    if (index < 1 || index > 3 || texts[index - 1]->empty())
        return nullptr;

    return texts[index - 1];
}

std::optional<std::vector<std::uint8_t>> PedalDescriptors::getStringDescriptor (int index) const
{
    std::vector<std::uint8_t> descriptor;

    if (index == 0)
    {
        descriptor = { 4, stringDescriptorType, 0x09, 0x04 }; // English (United States)
        return descriptor;
    }

    const auto* text = getStringText (index);

    if (text == nullptr)
        return std::nullopt;

    // The texts are ASCII; each character becomes one UTF-16LE code unit.
    descriptor.push_back (static_cast<std::uint8_t> (2 + 2 * text->size()));
    descriptor.push_back (stringDescriptorType);

    // Going through unsigned char keeps the high byte of each code unit 0, even for a negative
    // char.
    for (auto character : *text)
        appendLittleEndian16 (descriptor, static_cast<unsigned char> (character));

    return descriptor;
}

//==============================================================================
std::string PedalDescriptors::getDevicePath() const
{
    return format ("/devices/%d-%d", config.busNumber, config.deviceAddress);
}

std::string PedalDescriptors::getDeviceNode() const
{
    return format ("/dev/bus/usb/%03d/%03d", config.busNumber, config.deviceAddress);
}

std::string PedalDescriptors::makeUmockdevRecord (int activeConfiguration) const
{
    const auto busAndAddress = format ("%03d/%03d", config.busNumber, config.deviceAddress);
    // Each bus has 128 minor numbers, and buses and addresses both count from 1: bus 1, address 5
    // gives 4, and bus 2, address 5 gives 132.
    const auto minorNumber = (config.busNumber - 1) * 128 + (config.deviceAddress - 1);

    // The PRODUCT property has no leading zeros, unlike the four-digit idVendor and idProduct
    // attributes. The 100 is the release number from the device descriptor and has to change with
    // it.
    const auto ids = format ("%x/%x/100", config.vendorId, config.productId);
    const auto vendorText = format ("%04x", config.vendorId);
    const auto productText = format ("%04x", config.productId);

    std::string descriptorsHex;

    const auto appendHex = [&descriptorsHex] (const std::vector<std::uint8_t>& bytes)
    {
        for (auto byte : bytes)
        {
            // Two hex digits and the terminating zero.
            char pair[3];
            std::snprintf (pair, sizeof (pair), "%02X", byte);
            descriptorsHex += pair;
        }
    };

    // The device descriptor comes first and the configurations follow in index order, as in the
    // kernel's own descriptors file.
    appendHex (deviceDescriptor);

    for (const auto& configuration : configurationDescriptors)
        appendHex (configuration);

    // sysfs attribute values end with a newline, as the kernel writes them.
    std::string text;
    text += "P: " + getDevicePath() + "\n";
    text += "N: bus/usb/" + busAndAddress + "\n";
    text += "E: SUBSYSTEM=usb\n";
    text += "E: DEVNAME=/dev/bus/usb/" + busAndAddress + "\n";
    text += "E: DEVTYPE=usb_device\n";
    text += "E: DRIVER=usb\n";
    text += format ("E: BUSNUM=%03d\nE: DEVNUM=%03d\n", config.busNumber, config.deviceAddress);
    text += "E: PRODUCT=" + ids + "\n";
    text += format ("E: MAJOR=189\nE: MINOR=%d\n", minorNumber);
    // The escaped \\n stays in the record as two characters and stands for the newline inside the
    // value; the plain \n after it ends the record's line.
    text += format ("A: busnum=%d\\n\nA: devnum=%d\\n\n", config.busNumber, config.deviceAddress);
    text += "A: speed=480\\n\n";
    text += format ("A: bConfigurationValue=%d\\n\nA: bNumConfigurations=%d\\n\n", activeConfiguration, config.numConfigurations);
    text += "A: idVendor=" + vendorText + "\\n\n";
    text += "A: idProduct=" + productText + "\\n\n";

    // The strings may hold any byte a hostile device could send; an attribute is one line.
    if (! config.manufacturer.empty())
        text += "A: manufacturer=" + escapeAttribute (config.manufacturer) + "\\n\n";

    if (! config.product.empty())
        text += "A: product=" + escapeAttribute (config.product) + "\\n\n";

    if (! config.serialNumber.empty())
        text += "A: serial=" + escapeAttribute (config.serialNumber) + "\\n\n";

    text += format ("A: dev=189:%d\\n\n", minorNumber);
    // The H prefix marks a binary attribute given in hex, so these bytes need no escaping.
    text += "H: descriptors=" + descriptorsHex + "\n";
    return text;
}
