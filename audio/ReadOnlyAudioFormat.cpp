/*
 * Answers each request for a writer with null, leaving the output stream untouched.
 */
#include "ReadOnlyAudioFormat.h"

juce::AudioFormatWriter* ReadOnlyAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
