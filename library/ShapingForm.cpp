/*
 * Moves loop shaping choices between a question window, the settings and a LoopShaping. The names
 * in the number table and the three mode names serve both as component names in the window and,
 * with a prefix, as settings keys. addFields therefore has to run on a window before readFields or
 * storeFields looks anything up in it. readFields turns the texts into optional numbers, builds
 * the shaping from them and leaves the final check to LoopShaper; storeFields keeps the texts
 * without checking them.
 */
#include "ShapingForm.h"

#include "audio/LoopShaper.h"

#include <cmath>
#include <cstdlib>

namespace
{
struct NumberField
{
    const char* name;
    const char* label;
};

// The order is bound to readFields, which names the values by position: two entries swapped here
// would swap their meaning there without a compile error.
const NumberField numberFields[] = {
    { "trim", "Trim silence below (dBFS)" },
    { "bars", "Length in bars" },
    { "bpm", "Tempo (BPM)" },
    { "beatsPerBar", "Beats per bar" },
    { "seamMs", "Seam length (ms)" },
    { "level", "Level (LUFS or dBFS)" },
    { "truePeak", "True peak limit (dBTP)" },
};

// In these three lists the index of a choice is what the settings keep and what readFields
// compares with, so moving a choice changes what stored settings mean.
const juce::StringArray lengthChoices { "Cut or pad to the length", "Stretch the tempo to the length" };
const juce::StringArray seamChoices { "No seam shaping", "Crossfade the seam", "Fade in and out" };
const juce::StringArray levelChoices { "Keep the level", "Reach a loudness (LUFS)", "Normalise the peak (dBFS)" };

juce::String settingKey (const juce::String& name)
{
    return "libraryImportShaping." + name;
}

/** The field's number, nothing when it is empty; fails for text that is no number. */
juce::Result readNumber (juce::AlertWindow& window, const char* name, const char* label, std::optional<double>& value)
{
    const auto text = window.getTextEditorContents (name).trim();

    if (text.isEmpty())
    {
        value.reset();
        return juce::Result::ok();
    }

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto number = std::strtod (utf8.c_str(), &end);

    // strtod stops at the first character it cannot use: "12ms" ends after two characters, short
    // of the text's end, and fails. It also accepts "inf" and "nan", which the finite check turns
    // away.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (number))
        return juce::Result::fail (juce::String (label) + ": '" + text + "' is no number");

    value = number;
    return juce::Result::ok();
}
} // namespace

void ShapingForm::addFields (juce::AlertWindow& window, const juce::PropertiesFile& settings)
{
    window.addComboBox ("lengthMode", lengthChoices, "Length");
    window.addComboBox ("seamMode", seamChoices, "Seam");
    window.addComboBox ("levelMode", levelChoices, "Level");

    for (const auto& field : numberFields)
        window.addTextEditor (field.name, settings.getValue (settingKey (field.name)), field.label);

    if (window.getTextEditorContents ("truePeak").isEmpty())
        window.getTextEditor ("truePeak")->setText ("-1");

    for (const auto* mode : { "lengthMode", "seamMode", "levelMode" })
        window.getComboBoxComponent (mode)->setSelectedItemIndex (settings.getIntValue (settingKey (mode)), juce::dontSendNotification);
}

juce::Result ShapingForm::readFields (juce::AlertWindow& window, LoopShaping& shaping)
{
    std::optional<double> values[std::size (numberFields)];

    for (size_t index = 0; index < std::size (numberFields); ++index)
        if (const auto read = readNumber (window, numberFields[index].name, numberFields[index].label, values[index]); read.failed())
            return read;

    const auto& [trim, bars, bpm, beatsPerBar, seamMs, level, truePeak] = values;

    // Cleared only once every number has been read: text that is no number leaves the caller's
    // shaping untouched, while the failures below leave it partly filled.
    shaping = {};
    shaping.trimBelowDecibels = trim;

    if (bars.has_value() != bpm.has_value())
        return juce::Result::fail ("A length in bars needs the tempo too, and the tempo a length");

    if (bars.has_value())
    {
        LoopShaping::Length length;
        length.bars = *bars;
        length.beatsPerMinute = *bpm;
        // Rounded to whole beats, so 3.6 becomes 4; an empty field means 4 as well.
        length.beatsPerBar = beatsPerBar.has_value() ? juce::roundToInt (*beatsPerBar) : 4;
        length.stretch = window.getComboBoxComponent ("lengthMode")->getSelectedItemIndex() == 1;
        shaping.length = length;
    }

    const auto seamMode = window.getComboBoxComponent ("seamMode")->getSelectedItemIndex();

    // Index 0, or -1 with nothing selected, means no seam shaping, and a number in the seam field
    // is then ignored.
    if (seamMode > 0)
    {
        if (! seamMs.has_value())
            return juce::Result::fail ("The seam needs its length in milliseconds");

        (seamMode == 1 ? shaping.crossfadeMilliseconds : shaping.fadeMilliseconds) = *seamMs;
    }

    const auto levelMode = window.getComboBoxComponent ("levelMode")->getSelectedItemIndex();

    if (levelMode > 0)
    {
        if (! level.has_value())
            return juce::Result::fail ("The level needs its value");

        if (levelMode == 1)
        {
            shaping.loudnessTarget = level;
            shaping.truePeakLimitDecibels = truePeak.value_or (-1.0);
        }
        else
        {
            shaping.normalizePeakDecibels = level;
        }
    }

    if (const auto status = LoopShaper::check (shaping); status.failed())
        return juce::Result::fail (status.reason);

    return juce::Result::ok();
}

void ShapingForm::storeFields (juce::AlertWindow& window, juce::PropertiesFile& settings)
{
    for (const auto& field : numberFields)
        settings.setValue (settingKey (field.name), window.getTextEditorContents (field.name).trim());

    // A box with nothing selected reports -1, which is stored as the first choice.
    for (const auto* mode : { "lengthMode", "seamMode", "levelMode" })
        settings.setValue (settingKey (mode), juce::jmax (0, window.getComboBoxComponent (mode)->getSelectedItemIndex()));

    settings.saveIfNeeded();
}
