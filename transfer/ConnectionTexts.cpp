/*
 * Looks each text up through TRANS on every call, so it follows the translation in use at that
 * moment.
 */
#include "ConnectionTexts.h"

namespace ConnectionTexts
{
juce::String connected()
{
    return TRANS ("Pedal is connected");
}

juce::String notConnected()
{
    return TRANS ("Pedal is not connected");
}
juce::String inUseElsewhere()
{
    return TRANS ("The pedal is in use by another program: close it, then plug the pedal in again");
}
} // namespace ConnectionTexts
