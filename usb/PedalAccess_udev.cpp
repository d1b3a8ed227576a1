#include "PedalAccess.h"

#include <libusb.h>

namespace PedalAccess
{
// Without the udev rule a normal user may not open the pedal: enumeration finds it, opening it is refused.
bool isAccessProblem (int libusbError) noexcept
{
    return libusbError == LIBUSB_ERROR_ACCESS;
}

juce::String getStatusHint()
{
    return "Access to the pedal denied: install Wavelift's udev rule";
}

juce::String getFix()
{
    return "install the udev rule 70-wavelift-pedal.rules in /etc/udev/rules.d (it is in packaging/linux/ of the source; "
           "the package puts it in /usr/lib/udev/rules.d), run 'sudo udevadm control --reload && sudo udevadm trigger' "
           "and plug the pedal in again";
}
} // namespace PedalAccess
