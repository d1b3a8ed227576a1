#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

//==============================================================================
/**
    The progress bar of a transfer, redrawn in place on one line of a terminal: a label, the bar, the
    percentage, the bytes moved of the whole and the rate. Made disabled it draws nothing at all, so that
    a pipe or a log stays clean.
*/
class TerminalProgress final
{
public:
    TerminalProgress (std::ostream& streamToDrawOn, bool shouldDraw);

    bool isEnabled() const noexcept { return enabled; }
    void setEnabled (bool shouldDraw) noexcept { enabled = shouldDraw; }

    void start (const juce::String& label, juce::uint64 totalBytes);

    /** Redraws at most ten times a second, except for the last byte, which is always drawn. */
    void update (juce::uint64 bytesDone);

    /** Ends the line, if one was drawn. */
    void finish();

    /** One line of the bar. */
    static juce::String formatLine (const juce::String& label,
                                    juce::uint64 bytesDone,
                                    juce::uint64 totalBytes,
                                    double bytesPerSecond,
                                    int barWidth);

    static constexpr int barWidth = 30;

private:
    std::ostream& stream;
    bool enabled;
    juce::String label;
    juce::uint64 total = 0;
    double startTime = 0;
    double lastDrawTime = 0;
    bool drawn = false;

    JUCE_DECLARE_NON_COPYABLE (TerminalProgress)
};
