/*
 * Plays known noise through PhrasePlayer and compares what the output's monitor recorded with what
 * was sent, frame for frame. The recording tests write a WAV, start the recorder, play while the
 * message loop runs, then stop the recorder and examine the stretch between the first and last
 * frames that sound. The other tests cover a file that cannot be decoded and a run with no audio
 * output. That last one stays outside the fixture, whose SetUp demands an available player.
 */
#include "MonitorRecording.h"
#include "NoisePhrase.h"
#include "audio/PhrasePlayer.h"

#include <gtest/gtest.h>

namespace
{
using RecordedFrames = std::vector<NoisePhrase::Frame>;

void writeWav (const juce::File& file, const NoisePhrase& phrase)
{
    const auto bytes = phrase.toWavBytes();
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// Counts from one past the frame so that the unsigned index never drops below 0. A silent
// recording also gives 0, so the tests use findStart to tell whether anything sounded.
size_t lastSoundingFrame (const RecordedFrames& recording)
{
    for (auto frame = recording.size(); frame > 0; --frame)
        if (recording[frame - 1][0] != 0 || recording[frame - 1][1] != 0)
            return frame - 1;

    return 0;
}

class PlaybackOutputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (player.isAvailable()) << player.getUnavailableReason();
    }

    // Dispatches messages instead of sleeping, so that work posted to the message thread still
    // runs while a test waits.
    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Returns when playing ends or when the time is up, without saying which, so callers check
    // isPlaying afterwards.
    void waitUntilStopped (int timeoutMilliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (player.isPlaying() && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoopFor (20);
    }

    // Members are destroyed in reverse order, so the player goes before the temporary files are
    // deleted.
    juce::TemporaryFile phraseFile { ".wav" };
    juce::TemporaryFile recordingFile { ".raw" };
    PhrasePlayer player;
};
} // namespace

TEST_F (PlaybackOutputTest, APhrasePlayedOnceComesBackFrameForFrameThenSilence)
{
    const NoisePhrase phrase (22050, 1);
    writeWav (phraseFile.getFile(), phrase);

    MonitorRecording recording (recordingFile.getFile());
    ASSERT_TRUE (recording.start()) << recording.getError();
    // Gives parec time to begin recording. If it began late, the phrase's first frames would be
    // missing and the comparison would start in the wrong place.
    runMessageLoopFor (300);

    juce::String failure;
    player.playFile (phraseFile.getFile(), false, [&failure] (const juce::String& reason)
                     {
                         failure = reason;
                     });
    EXPECT_TRUE (player.isPlaying());
    waitUntilStopped (5000);
    EXPECT_FALSE (player.isPlaying());
    // Recording on lets the last buffered frames arrive and would show anything played after them.
    runMessageLoopFor (300);

    const auto recorded = recording.stop();
    ASSERT_TRUE (failure.isEmpty()) << failure;

    const auto start = NoisePhrase::findStart (recorded);
    ASSERT_LT (start, recorded.size()) << "nothing came out";
    EXPECT_EQ (phrase.countFramesInPlace (recorded, start, false), phrase.frames.size());
    // With a start of 1000, the last sounding frame must be 1000 + 22050 - 1 = 23049.
    EXPECT_EQ (lastSoundingFrame (recorded), start + phrase.frames.size() - 1) << "something played after the phrase";
}

TEST_F (PlaybackOutputTest, ALoopRepeatsThePhraseWithNoGapAtTheWrapUntilStopped)
{
    // A fifth of a second, so that a second of recording crosses the wrap several times at block
    // boundaries that fall anywhere in the phrase.
    const NoisePhrase phrase (8821, 2);
    writeWav (phraseFile.getFile(), phrase);

    MonitorRecording recording (recordingFile.getFile());
    ASSERT_TRUE (recording.start()) << recording.getError();
    runMessageLoopFor (300);

    player.playFile (phraseFile.getFile(), true);
    runMessageLoopFor (1200);
    EXPECT_TRUE (player.isPlaying());
    player.stop();
    EXPECT_FALSE (player.isPlaying());
    runMessageLoopFor (300);

    const auto recorded = recording.stop();
    const auto start = NoisePhrase::findStart (recorded);
    const auto end = lastSoundingFrame (recorded) + 1;
    ASSERT_LT (start, recorded.size()) << "nothing came out";
    // Four passes are 35284 frames, about 0.8 seconds, which leaves room for a slow start within
    // the 1.2 seconds of playing.
    ASSERT_GE (end - start, 4 * phrase.frames.size()) << "the loop stopped early";
    // The count must cover the whole sounding stretch: one frame lost or added at a wrap would end
    // it early.
    EXPECT_EQ (phrase.countFramesInPlace (recorded, start, true), end - start) << "the loop went wrong there";

    // Silence after the stop: the recording goes on for a while after the last frame played.
    EXPECT_GT (recorded.size() - end, (size_t) MonitorRecording::sampleRate / 10);
}

TEST_F (PlaybackOutputTest, AFileThatCannotBeDecodedSaysWhyAndPlaysNothing)
{
    // The text opens with a WAV's first four bytes, but the form type at byte 8 is not WAVE.
    phraseFile.getFile().replaceWithText ("RIFF, but no WAVE");

    juce::String failure;
    player.playFile (phraseFile.getFile(), false, [&failure] (const juce::String& reason)
                     {
                         failure = reason;
                     });
    waitUntilStopped (5000);

    EXPECT_FALSE (player.isPlaying());
    EXPECT_TRUE (failure.isNotEmpty());
}

//==============================================================================
// Run by CTest without an audio output (ALSA given an empty configuration): nothing to open.
TEST (PlaybackWithoutOutputTest, ThePlayerSaysWhyAndPlayingDoesNothing)
{
    PhrasePlayer player;
    EXPECT_FALSE (player.isAvailable());
    EXPECT_TRUE (player.getUnavailableReason().startsWith ("Playback is off: ")) << player.getUnavailableReason();

    juce::AudioBuffer<float> samples (2, 1000);
    samples.clear();
    // Samples already in memory need no decoding, so this checks the missing output by itself.
    player.play (std::make_shared<const PlayablePhrase> (samples, 44100.0), true);
    EXPECT_FALSE (player.isPlaying());

    juce::TemporaryFile phraseFile (".wav");
    player.playFile (phraseFile.getFile(), true);
    EXPECT_FALSE (player.isPlaying());
}
