#include "PedalAccess.h"

#include <libusb.h>

namespace PedalAccess
{
// libusb reaches a device on Windows only through WinUSB (or libusbK/libusb0). Bound to another driver, the
// pedal is listed but libusb_open says the device is not supported; a pedal another program holds says
// access denied.
bool isAccessProblem (int libusbError) noexcept
{
    return libusbError == LIBUSB_ERROR_NOT_SUPPORTED || libusbError == LIBUSB_ERROR_ACCESS;
}

juce::String getStatusHint()
{
    return "Pedal found, but not usable: bind WinUSB to it";
}

juce::String getFix()
{
    return "bind the WinUSB driver to the pedal (USB ID 9002:0084), for example with Zadig: Options > List All Devices, "
           "choose the pedal, choose WinUSB, Replace Driver; then plug the pedal in again. Close any other program that "
           "has it open";
}
} // namespace PedalAccess
