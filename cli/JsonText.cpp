/*
 * Turns a juce::var tree into indented JSON by appending to one string. write() starts
 * writeValue() at indent 0; that calls itself for the members of objects and arrays, and passes
 * property names and string values through writeString() for quoting.
 */
#include "JsonText.h"

namespace
{
void writeString (juce::String& out, const juce::String& text)
{
    out << '"';

    for (auto character = text.getCharPointer(); ! character.isEmpty();)
    {
        const auto c = character.getAndAdvance();

        if (c == '"')
            out << "\\\"";
        else if (c == '\\')
            out << "\\\\";
        else if (c == '\n')
            out << "\\n";
        else if (c == '\t')
            out << "\\t";
        else if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
            out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            out << juce::String::charToString (c);
    }

    out << '"';
}

// indent belongs to the line the value starts on: an object at indent 2 has its members at 4 and
// its closing brace at 2. The opening bracket is written without indent, because the caller has
// already written what stands before it.
void writeValue (juce::String& out, const juce::var& value, int indent)
{
    const auto inner = juce::String::repeatedString (" ", indent + 2);

    if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();

        if (properties.isEmpty())
        {
            out << "{}";
            return;
        }

        out << "{\n";

        for (int index = 0; index < properties.size(); ++index)
        {
            out << inner;
            writeString (out, properties.getName (index).toString());
            out << ": ";
            writeValue (out, properties.getValueAt (index), indent + 2);
            // The comma depends on whether another property follows, as JSON allows none after the
            // last.
            out << (index + 1 < properties.size() ? ",\n" : "\n");
        }

        out << juce::String::repeatedString (" ", indent) << '}';
    }
    else if (auto* array = value.getArray())
    {
        if (array->isEmpty())
        {
            out << "[]";
            return;
        }

        out << "[\n";

        for (int index = 0; index < array->size(); ++index)
        {
            out << inner;
            writeValue (out, array->getReference (index), indent + 2);
            out << (index + 1 < array->size() ? ",\n" : "\n");
        }

        out << juce::String::repeatedString (" ", indent) << ']';
    }
    else if (value.isString())
    {
        writeString (out, value.toString());
    }
    else if (value.isBool())
    {
        // Spelled out because juce::var's own text for a boolean is 1 or 0.
        out << ((bool) value ? "true" : "false");
    }
    else if (value.isInt() || value.isInt64())
    {
        out << value.toString();
    }
    else if (value.isDouble() && std::isfinite ((double) value))
    {
        out << value.toString();
    }
    else
    {
        // Void, undefined, a number JSON cannot hold, or anything else without a JSON form.
        out << "null";
    }
}
} // namespace

juce::String JsonText::write (const juce::var& value)
{
    juce::String out;
    writeValue (out, value, 0);
    return out;
}
