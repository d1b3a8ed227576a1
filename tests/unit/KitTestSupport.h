#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

//==============================================================================
/**
    Runs each test with the framework's own look-and-feel as the default and a fresh typeface cache, so
    text is drawn in the system's sans-serif typeface whatever an earlier test in the binary made the
    default (the application's start-up names a typeface this machine may not have).
*/
class SystemTypefaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

private:
    juce::LookAndFeel_V4 lookAndFeel;
};

/** A colour as text, so a failing pixel check prints something readable. */
inline std::string describe (juce::Colour colour)
{
    return colour.toDisplayString (true).toStdString();
}
