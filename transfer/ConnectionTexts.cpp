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
} // namespace ConnectionTexts
