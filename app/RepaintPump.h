#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    Makes sure the program's windows show what they were asked to paint. On Windows, JUCE 7 holds every
    repaint back until the display's next vertical blank, which it learns of from DXGI; where DXGI reports
    none (a virtual or remote display, Wine) a window would keep its first frame for ever. There this
    hands the held-back repaints to Windows itself a few dozen times a second. Elsewhere it does nothing.
    One implementation per platform, chosen at build time. Lives on the message thread.
*/
class RepaintPump final
{
public:
    RepaintPump();
    ~RepaintPump();

private:
    struct Pump;
    std::unique_ptr<Pump> pump;

    JUCE_DECLARE_NON_COPYABLE (RepaintPump)
};
