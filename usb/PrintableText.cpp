/*
 * Copies text one Unicode character at a time, swapping control characters for visible escapes.
 * Stepping by character, not byte, keeps UTF-8 continuation bytes from being taken for C1
 * controls.
 */
#include "PrintableText.h"

juce::String PrintableText::escapeControlCharacters (const juce::String& text, bool doubleBackslashes)
{
    juce::String printable;
    printable.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto character = text.getCharPointer(); ! character.isEmpty();)
    {
        const auto c = character.getAndAdvance();

        switch (c)
        {
            case '\\':
                printable << (doubleBackslashes ? "\\\\" : "\\");
                break;
            case '\n':
                printable << "\\n";
                break;
            case '\r':
                printable << "\\r";
                break;
            case '\t':
                printable << "\\t";
                break;

            default:
                // Newline, return and tab were handled above. Padding gives two digits throughout:
                // 7 becomes \x07, and the largest value, 0x9f, still fits.
                if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                    printable << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
                else
                    printable << juce::String::charToString (c);

                break;
        }
    }

    return printable;
}
