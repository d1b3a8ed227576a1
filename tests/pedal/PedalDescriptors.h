#pragma once

#include "VirtualPedalTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
/** The USB descriptors of a virtual pedal and the umockdev record that puts it into sysfs and /dev. */
class PedalDescriptors final
{
public:
    explicit PedalDescriptors (const PedalDeviceConfig& config);

    /** The 18-byte device descriptor. */
    const std::vector<std::uint8_t>& getDeviceDescriptor() const noexcept { return deviceDescriptor; }

    /** The whole configuration descriptor (interfaces and endpoints included) of configuration index 0, 1... */
    std::optional<std::vector<std::uint8_t>> getConfigurationDescriptor (int index) const;

    /** String descriptor index 0 is the language list; 1 to 3 are manufacturer, product and serial number. */
    std::optional<std::vector<std::uint8_t>> getStringDescriptor (int index) const;

    /** "/devices/1-5" for bus 1, address 5: the device's place under /sys. */
    std::string getDevicePath() const;

    /** "/dev/bus/usb/001/005". */
    std::string getDeviceNode() const;

    /** The device as umockdev_testbed_add_from_string takes it. */
    std::string makeUmockdevRecord (int activeConfiguration) const;

private:
    PedalDeviceConfig config;
    std::vector<std::uint8_t> deviceDescriptor;
    std::vector<std::vector<std::uint8_t>> configurationDescriptors;

    const std::string* getStringText (int index) const;
};
