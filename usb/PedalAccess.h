#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A pedal that is plugged in but may not be opened, and what to do about it, in this platform's terms:
    on Linux the user lacks the udev rule; on Windows no driver that libusb can use (WinUSB) is bound to
    the pedal. One implementation per platform, chosen at build time.
*/
namespace PedalAccess
{
/** Whether libusb's error from opening a pedal means this fix is needed. */
bool isAccessProblem (int libusbError) noexcept;

/** Says it in the window's status line: a few words. */
juce::String getStatusHint();

/** Says it on the command line: the fix, in one line. */
juce::String getFix();
} // namespace PedalAccess
