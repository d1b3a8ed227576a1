#pragma once

#include "app/DisplayCheck.h"

#include <gtest/gtest.h>

//==============================================================================
/** Why the tests that open real windows cannot run here, or an empty string when a display answers. Asked
    once per test program. */
inline const juce::String& getMissingDisplayReason()
{
    static const auto reason = DisplayCheck::describeMissingDisplay();
    return reason;
}

/** Skips the calling test, with the reason, when no display answers: a window would crash the whole test
    program instead of failing one test. */
#define WAVELIFT_SKIP_WITHOUT_DISPLAY()                                                      \
    if (const auto& missingDisplay = getMissingDisplayReason(); missingDisplay.isNotEmpty()) \
    GTEST_SKIP() << "needs a display: " << missingDisplay
