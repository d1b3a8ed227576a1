/*
 * Checks that an output choice carries over from one player to the next, and that a saved output
 * which cannot be found still leaves the player with one. The first test works the chooser's own
 * combo box, then hands the state from createOutputState to a second player. It needs an output
 * that offers 48 kHz.
 */
#include "audio/PhrasePlayer.h"
#include "kit/OutputDeviceChooser.h"

#include <gtest/gtest.h>

namespace
{
// Searches direct children only and returns null when no title matches, so callers assert before
// using the box.
juce::ComboBox* findBox (juce::Component& parent, const juce::String& title)
{
    for (auto* child : parent.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getTitle() == title)
            return box;

    return nullptr;
}
} // namespace

TEST (OutputChoiceTest, ARateChosenInTheChooserIsKeptAndOpenedAgainNextTime)
{
    std::unique_ptr<juce::XmlElement> kept;

    {
        PhrasePlayer player;
        ASSERT_TRUE (player.isAvailable()) << player.getUnavailableReason();
        EXPECT_EQ (player.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);

        OutputDeviceChooser chooser (player.getDeviceManager());
        auto* rates = findBox (chooser, "Sample rate");
        auto* devices = findBox (chooser, "Output");
        ASSERT_NE (rates, nullptr);
        ASSERT_NE (devices, nullptr);
        EXPECT_TRUE (devices->getText().isNotEmpty());
        // The test relies on each item's id being its rate in hertz; indexOfItemId gives -1 for an
        // absent id.
        ASSERT_GT (rates->indexOfItemId (48000), -1) << "the output offers no 48 kHz";

        int choicesMade = 0;
        chooser.onChoiceMade = [&choicesMade]
        {
            ++choicesMade;
        };
        // The synchronous notification runs the listeners before this call returns, so the results
        // can be checked at once.
        rates->setSelectedId (48000, juce::sendNotificationSync);

        EXPECT_EQ (choicesMade, 1);
        EXPECT_TRUE (player.isAvailable());
        EXPECT_EQ (player.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
        kept = player.createOutputState();
    }

    // The first player and the chooser are gone by now, so this player opens the output afresh
    // from the kept state.
    ASSERT_NE (kept, nullptr);
    PhrasePlayer player (kept.get());
    ASSERT_TRUE (player.isAvailable()) << player.getUnavailableReason();
    EXPECT_EQ (player.getDeviceManager().getCurrentAudioDevice()->getCurrentSampleRate(), 48000.0);
}

TEST (OutputChoiceTest, AKeptOutputThatIsGoneFallsBackToTheDefault)
{
    juce::XmlElement kept ("DEVICESETUP");
    kept.setAttribute ("deviceType", "ALSA");
    kept.setAttribute ("audioOutputDeviceName", "A card unplugged long ago");

    PhrasePlayer player (&kept);
    EXPECT_TRUE (player.isAvailable()) << player.getUnavailableReason();
}
