/*
 * Plays phrases through the library component and compares what the output gave with the source,
 * frame by frame. A test puts a phrase in a virtual pedal or imports one, starts a
 * MonitorRecording, sets playback going by key, click or preview panel, and follows the player's
 * state while the message loop runs. It then stops the recording, finds where the sound starts in
 * it and counts the frames in place. Recording has to start before playback, or the first frames
 * would be missing from the count. The last test needs a machine without an output and checks that
 * the controls are off and give the reason.
 */
#include "LibraryTestFixture.h"
#include "audio/MonitorRecording.h"
#include "audio/NoisePhrase.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using Command = LibraryComponent::Command;

std::vector<std::uint8_t> toBytes (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

/** The frames of a 16-bit stereo WAV file's bytes, in 16-bit steps. */
std::vector<NoisePhrase::Frame> framesOf (const std::vector<std::uint8_t>& wav)
{
    juce::String error;
    // Bytes that do not decode, or that are not stereo, give an empty list; the caller notices by
    // checking the number of frames.
    const auto phrase = PlayablePhrase::fromWavBytes (wav.data(), wav.size(), error);
    std::vector<NoisePhrase::Frame> frames;

    if (phrase == nullptr || phrase->getNumChannels() != 2)
        return frames;

    // Samples come back as floats around zero, so 0.5 turns into 16384 and -1.0 into -32768.
    // Rounding, not truncating, keeps a tiny float error from shifting a value by one step.
    for (int frame = 0; frame < phrase->getNumFrames(); ++frame)
        frames.push_back ({ juce::roundToInt (phrase->getSamples().getSample (0, frame) * 32768.0f),
                            juce::roundToInt (phrase->getSamples().getSample (1, frame) * 32768.0f) });

    return frames;
}

class LibraryPlaybackTest : public LibraryTestFixture
{
protected:
    // The short pump lets the list deliver its selection change before the test goes on.
    void selectRow (int row)
    {
        library->getSlotList().selectRow (row);
        pumpFor (50);
    }

    // The key goes to whichever component has the focus, so the list takes it first; otherwise the
    // key could land on a button clicked earlier.
    void press (const juce::KeyPress& key)
    {
        library->getSlotList().grabKeyboardFocus();
        pressKey (*library, key);
    }

    // Null when the list has no component for the row, or one of another type: a ListBox builds
    // components just for the rows in view.
    SlotRowComponent* getRow (int row)
    {
        return dynamic_cast<SlotRowComponent*> (library->getSlotList().getComponentForRowNumber (row));
    }

    // Returns the first button among the row's children. The tests ask again at each check instead
    // of keeping the pointer, because the list may rebuild or reuse its row components.
    juce::Button* getPlayButton (int row)
    {
        if (auto* rowComponent = getRow (row))
            for (auto* child : rowComponent->getChildren())
                if (auto* button = dynamic_cast<juce::Button*> (child))
                    return button;

        return nullptr;
    }

    /** Starts recording what the test's output plays; a moment passes first, so that nothing is missed. */
    void startRecording (MonitorRecording& recording)
    {
        EXPECT_TRUE (recording.start()) << recording.getError();
        pumpFor (300);
    }

    juce::File getRecordingFile() const { return testFolder.getChildFile ("monitor.raw"); }
};
} // namespace

TEST_F (LibraryPlaybackTest, SpacePlaysTheSelectedSlotsOwnSamplesAndStopsAgain)
{
    auto& pedal = addPedal();
    // At the pedal's 44100 Hz, 22050 frames last half a second, well inside the 5 second waits
    // below.
    const NoisePhrase phrase (22050, 3);
    pedal.setSlot (0, toBytes (phrase.toWavBytes()));
    auto& component = createConnectedLibrary();
    readAllSlots();
    selectRow (0);

    MonitorRecording recording (getRecordingFile());
    startRecording (recording);
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_EQ (component.getPlayingSlot(), 0);
    // This wait comes before the one for the end of playback: a player that had not started yet
    // would also count as not playing, and the test would go on too early.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return getPlayButton (0) != nullptr && getPlayButton (0)->getButtonText() == "Stop";
                            },
                            5000));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return ! component.getPlayer().isPlaying();
                            },
                            5000));
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return getPlayButton (0)->getButtonText() == "Play";
                            },
                            1000));
    // Gives the end of the phrase time to reach the recording before it is stopped.
    pumpFor (200);

    auto recorded = recording.stop();
    const auto start = NoisePhrase::findStart (recorded);
    // findStart gives the recording's size when it finds no sound, so a smaller value means that
    // something was heard.
    ASSERT_LT (start, recorded.size()) << "nothing came out";
    // The count has to equal the phrase's length: a single dropped or altered frame fails the
    // test. The false asks for one pass, not a loop.
    EXPECT_EQ (phrase.countFramesInPlace (recorded, start, false), phrase.frames.size());

    // Space again while it plays stops it at once.
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    // Slot 0 was read before, so playback starts within the short pump of the key press, with no
    // read to wait for.
    EXPECT_TRUE (component.getPlayer().isPlaying());
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_FALSE (component.getPlayer().isPlaying());
    EXPECT_EQ (component.getPlayingSlot(), -1);
}

TEST_F (LibraryPlaybackTest, ASlotNotReadIsReadFirstAndLoopsWithNoGapThroughAJobAndAnUnplug)
{
    // Slot 2, never read, played with L on from its row's button: it is read, then loops. A read of
    // every slot runs while it plays, and the pedal is pulled out; the loop goes on, every frame in place.
    auto& pedal = addPedal();
    // 8821 frames last about 0.2 seconds, so the loop comes round many times during the job and
    // the unplug, and a gap at the seam would show.
    const NoisePhrase phrase (8821, 4);
    pedal.setSlot (2, toBytes (phrase.toWavBytes()));
    // Two seconds of sound, about 345 KB, give the read of every slot something to transfer while
    // slot 2 loops.
    pedal.setSlot (5, makePhrase (44100 * 2));
    auto& component = createConnectedLibrary();
    ASSERT_EQ (component.describeRow (2), "Slot 2: not read");

    press (juce::KeyPress ('l'));
    EXPECT_TRUE (component.getPlayer().isLooping());

    MonitorRecording recording (getRecordingFile());
    startRecording (recording);
    ASSERT_NE (getPlayButton (2), nullptr);
    getPlayButton (2)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // Either state will do, since the read may be over between two
                                // looks at the status text.
                                return component.getStatusText().startsWith ("Reading Slot 2") || component.getPlayer().isPlaying();
                            },
                            5000))
        << component.getStatusText();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // A position above zero shows that the output has begun to take
                                // frames, not just that playback was asked for.
                                return component.getPlayer().isPlaying() && component.getPlayer().getPlayPosition() > 0;
                            },
                            10000))
        << component.getStatusText();
    EXPECT_EQ (component.getStatusText(), "Slot 2 read; playing it");
    EXPECT_EQ (component.getPlayingSlot(), 2);

    ASSERT_TRUE (component.invokeCommand (Command::readAll));
    ASSERT_TRUE (waitForJobToEnd());
    EXPECT_TRUE (component.getPlayer().isPlaying());

    pedal.unplug();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getConnectionText() == "Pedal is not connected";
                            }));
    // Leaves time for the loop to come round again after the pedal has gone; at 0.2 seconds a
    // round, 300 ms covers one seam at least.
    pumpFor (300);
    EXPECT_TRUE (component.getPlayer().isPlaying());

    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_FALSE (component.getPlayer().isPlaying());
    pumpFor (200);

    const auto recorded = recording.stop();
    const auto start = NoisePhrase::findStart (recorded);
    ASSERT_LT (start, recorded.size()) << "nothing came out";
    const auto inPlace = phrase.countFramesInPlace (recorded, start, true);
    // More than 4 * 8821 = 35284 frames, or 0.8 seconds, must follow each other without a break.
    EXPECT_GT (inPlace, 4 * phrase.frames.size()) << "the loop broke after " << inPlace << " frames";
    // Looks for sound in what follows the loop; none gives the length of that rest. With 100000
    // frames recorded, a start at 10000 and 80000 in place, the rest is 10000 frames and findStart
    // must return 10000. A loop that broke and went on would be found earlier.
    EXPECT_EQ (NoisePhrase::findStart (std::vector<NoisePhrase::Frame> (recorded.begin() + (std::ptrdiff_t) (start + inPlace), recorded.end())),
               recorded.size() - start - inPlace)
        << "something other than the loop, or a gap in it, was heard after " << inPlace << " frames";
}

TEST_F (LibraryPlaybackTest, TheImportPreviewPlaysTheBytesThePedalThenReceives)
{
    // A 48 kHz file into a 44.1 kHz pedal, so that the preview is a conversion, not the file itself.
    auto& pedal = addPedal();
    auto& component = createConnectedLibrary();
    readAllSlots();
    selectRow (3);

    const auto source = testFolder.getChildFile ("take-48k.wav");
    {
        // The writer completes the WAV header and closes the file when it is destroyed, so this
        // block has to end before the import reads the file.
        juce::AudioBuffer<float> samples (2, 24000);
        // A fixed seed gives the same samples on each run.
        juce::Random random (5);

        // Values lie between -0.4 and 0.4, which leaves room for the peaks that a rate conversion
        // can add.
        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < samples.getNumSamples(); ++frame)
                samples.setSample (channel, frame, (random.nextFloat() - 0.5f) * 0.8f);

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (source.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }

    // The overridden file chooser returns this answer, so it has to be set before the command
    // runs.
    component.importFileAnswer = source;
    ASSERT_TRUE (component.invokeCommand (Command::importFile));
    auto* question = waitForAlertWindow ("Import into slot 3");
    ASSERT_NE (question, nullptr);

    // The panel belongs to the question window, so the pointer is used just until Return closes
    // that window.
    ImportPreviewPanel* panel = nullptr;

    for (auto* child : question->getChildren())
        if (auto* asPanel = dynamic_cast<ImportPreviewPanel*> (child))
            panel = asPanel;

    ASSERT_NE (panel, nullptr);

    MonitorRecording recording (getRecordingFile());
    startRecording (recording);
    panel->togglePlayback();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return component.getPlayer().isPlaying() && component.getPlayer().getPlayPosition() > 0;
                            },
                            10000))
        << panel->getStatusText();
    EXPECT_TRUE (panel->getStatusText().endsWith ("as the pedal will get it")) << panel->getStatusText();
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                return ! component.getPlayer().isPlaying();
                            },
                            5000));
    pumpFor (200);
    const auto recorded = recording.stop();

    pressKey (*question, juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                // A quick import may be over before the first look, so a filled
                                // slot counts as well as a running job.
                                return component.isJobRunning() || pedal.getSlot (3).has_value();
                            }));
    ASSERT_TRUE (waitForJobToEnd());
    const auto received = pedal.getSlot (3);
    ASSERT_TRUE (received.has_value()) << component.getStatusText();

    // What was heard is what the pedal holds, frame for frame.
    NoisePhrase sent (1, 0);
    sent.frames = framesOf (*received);
    // 24000 frames at 48000 Hz are half a second, which is 22050 frames at 44100 Hz.
    ASSERT_EQ (sent.frames.size(), 22050u);
    const auto start = NoisePhrase::findStart (recorded);
    ASSERT_LT (start, recorded.size()) << "nothing came out";
    EXPECT_EQ (sent.countFramesInPlace (recorded, start, false), sent.frames.size());
}

TEST_F (LibraryPlaybackTest, WithoutAnOutputThePlayControlsAreOffWithTheReason)
{
    // Run by CTest with an empty ALSA configuration: no output exists.
    auto& pedal = addPedal();
    pedal.setSlot (0, makePhrase (4410));
    auto& component = createConnectedLibrary();
    readAllSlots();
    selectRow (0);

    EXPECT_FALSE (component.getPlayer().isAvailable());
    // The player's own text is compared with the button's help below, so both must give the same
    // reason.
    const auto reason = component.getPlayer().getUnavailableReason();
    EXPECT_TRUE (reason.startsWith ("Playback is off: ")) << reason;

    ASSERT_NE (getPlayButton (0), nullptr);
    EXPECT_FALSE (getPlayButton (0)->isEnabled());
    EXPECT_EQ (getPlayButton (0)->getHelpText(), reason);
    EXPECT_FALSE (component.isCommandAvailable (Command::playStop));

    // The key must be refused as well, not just the disabled button.
    press (juce::KeyPress (juce::KeyPress::spaceKey));
    EXPECT_FALSE (component.getPlayer().isPlaying());

    // Everything else works as before.
    EXPECT_TRUE (component.isCommandAvailable (Command::exportSlots));
}
