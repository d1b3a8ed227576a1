/*
 * Pins down how text reported by a USB device is shown to people and written as JSON. The first
 * test passes strings through PrintableText and through a device description, and expects control
 * characters to come out as visible escapes. The second builds a small object tree, compares the
 * JSON text in full, then parses it again to show that the escaping loses nothing.
 */
#include "cli/JsonText.h"
#include "usb/PrintableText.h"
#include "usb/UsbDeviceInfo.h"

#include <gtest/gtest.h>

namespace
{
// juce::String's constructor from a char pointer expects plain ASCII, so literals with bytes above
// 127 have to come through here.
juce::String fromUtf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (DeviceStringOutput, ControlCharactersAreShownAsEscapesAndNothingElseChanges)
{
    // A backslash in the input is doubled so that a name spelling out the four characters \x1b
    // stays distinct from one holding a real escape byte. The "dale" literals are split because
    // the d would otherwise be read as another digit of the hex escape before it.
    const struct
    {
        const char* name;
        juce::String deviceString;
        const char* shown;
    } cases[] {
        { "a plain name", "Maker Pedal 2", "Maker Pedal 2" },
        { "a retitling sequence", fromUtf8 ("\x1b]0;owned\x07Pedal"), "\\x1b]0;owned\\x07Pedal" },
        { "a forged line", "Pedal\n1:9     Fake, serial X: ready", "Pedal\\n1:9     Fake, serial X: ready" },
        { "carriage return, tab and DEL", fromUtf8 ("a\rb\tc\x7f"), "a\\rb\\tc\\x7f" },
        { "a C1 control (CSI)", juce::String::charToString ((juce::juce_wchar) 0x9b) + "2J", "\\x9b2J" },
        { "a backslash of the name's own", "a\\x1b", "a\\\\x1b" },
        { "letters beyond ASCII", fromUtf8 ("P\xc3\xa9"
                                            "dale \xe2\x82\xac"),
          "P\xc3\xa9"
          "dale \xe2\x82\xac" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        EXPECT_EQ (PrintableText::escapeControlCharacters (testCase.deviceString), fromUtf8 (testCase.shown));
    }

    // The window's device list shows the description.
    EXPECT_EQ (juce::UsbDeviceInfo::makeDescription ("Maker\n", fromUtf8 ("\x1b[2JPedal"), 1, 5), "Maker\\n - \\x1b[2JPedal - 0105");
}

TEST (DeviceStringOutput, JsonEscapesEveryControlCharacterAsJsonDoesAndEndsLinesInLf)
{
    auto* pedal = new juce::DynamicObject();
    // The var holds the reference that keeps the object alive, so the raw pointer is good for as
    // long as this holder is.
    const juce::var pedalHolder (pedal);
    pedal->setProperty ("product", fromUtf8 ("A\x1b\x07\n\"\\\t") + juce::String::charToString ((juce::juce_wchar) 0x85) + fromUtf8 ("\xc3\xa9"));
    pedal->setProperty ("bus", 1);
    // The number types matter: the int64 is expected without a decimal point, the double as 60.0.
    pedal->setProperty ("capacityBytes", (juce::int64) 10584000);
    pedal->setProperty ("seconds", 60.0);
    pedal->setProperty ("ready", true);

    auto* document = new juce::DynamicObject();
    const juce::var documentHolder (document);
    document->setProperty ("pedals", juce::Array<juce::var> { pedalHolder });
    document->setProperty ("none", juce::Array<juce::var>());

    // Properties are expected in the order they were set, an empty array stays on one line, and no
    // line break follows the last brace. Newline and tab get short escapes, other control
    // characters four hex digits, and the accented letter stays as it is.
    const auto expected = fromUtf8 ("{\n"
                                    "  \"pedals\": [\n"
                                    "    {\n"
                                    "      \"product\": \"A\\u001b\\u0007\\n\\\"\\\\\\t\\u0085\xc3\xa9\",\n"
                                    "      \"bus\": 1,\n"
                                    "      \"capacityBytes\": 10584000,\n"
                                    "      \"seconds\": 60.0,\n"
                                    "      \"ready\": true\n"
                                    "    }\n"
                                    "  ],\n"
                                    "  \"none\": []\n"
                                    "}");

    const auto written = JsonText::write (documentHolder);
    EXPECT_EQ (written, expected);

    // And it reads back to the same strings.
    EXPECT_EQ (juce::JSON::parse (written)["pedals"][0]["product"].toString(), pedal->getProperty ("product").toString());
}
