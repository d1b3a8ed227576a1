/*
 * Draws a transfer's progress by rewriting one terminal line: start sets the label, total and
 * clock, update redraws over the old line, and finish moves on to the next one. The drawn flag
 * ties them together, telling whether a line is still open.
 */
#include "TerminalProgress.h"

#include "transfer/PhraseCapacity.h"

TerminalProgress::TerminalProgress (std::ostream& streamToDrawOn, bool shouldDraw)
    : stream (streamToDrawOn)
    , enabled (shouldDraw)
{
}

void TerminalProgress::start (const juce::String& newLabel, juce::uint64 totalBytes)
{
    // Closes a line left open by an earlier transfer. It also resets drawn, so the first update of
    // the new one is drawn at once.
    finish();
    label = newLabel;
    total = totalBytes;
    startTime = juce::Time::getMillisecondCounterHiRes();
    lastDrawTime = 0;
}

void TerminalProgress::update (juce::uint64 bytesDone)
{
    if (! enabled)
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();

    // With a total of 1000, an update to 500 only 40 ms after the last drawing is skipped, while
    // one to 1000 is drawn.
    if (drawn && bytesDone < total && now - lastDrawTime < 100.0)
        return;

    lastDrawTime = now;
    const auto seconds = (now - startTime) / 1000.0;
    const auto rate = seconds > 0.0 ? (double) bytesDone / seconds : 0.0;

    // The line is cleared to its end, so a shorter line leaves nothing of a longer one behind.
    stream << '\r' << formatLine (label, bytesDone, total, rate, barWidth) << "\x1b[K" << std::flush;
    drawn = true;
}

void TerminalProgress::finish()
{
    if (drawn)
        stream << '\n'
               << std::flush;

    drawn = false;
}

juce::String TerminalProgress::formatLine (const juce::String& label,
                                           juce::uint64 bytesDone,
                                           juce::uint64 totalBytes,
                                           double bytesPerSecond,
                                           int width)
{
    // A total of 0 counts as complete, which avoids dividing by zero. The clamp keeps both parts
    // of the bar from going negative: 50 of 200 bytes at width 30 gives 7 filled, 23 empty and
    // 25%.
    const auto fraction = totalBytes > 0 ? juce::jlimit (0.0, 1.0, (double) bytesDone / (double) totalBytes) : 1.0;
    const auto filled = (int) (fraction * width);

    return label + " [" + juce::String::repeatedString ("#", filled) + juce::String::repeatedString ("-", width - filled) + "] "
           + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "%  " + formatFileSize ((double) bytesDone) + " / "
           + formatFileSize ((double) totalBytes) + "  " + formatFileSize (bytesPerSecond) + "/s";
}
