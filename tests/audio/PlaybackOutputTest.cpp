#include "MonitorRecording.h"
#include "audio/PhrasePlayer.h"

#include <gtest/gtest.h>

namespace
{
using RecordedFrames = std::vector<std::array<int, 2>>;

/** A phrase of noise in whole 16-bit steps that starts loud on both channels, so that its first frame
    marks where it begins in a recording of silence, and any frame lost, added or changed shows. */
std::vector<std::array<int, 2>> makeNoise (int numFrames, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<std::array<int, 2>> frames ((size_t) numFrames);

    for (auto& frame : frames)
        frame = { random.nextInt ({ -20000, 20000 }) | 1, random.nextInt ({ -20000, 20000 }) | 1 };

    frames[0] = { 12345, -12345 };
    return frames;
}

/** Writes the frames as the pedal's 16-bit WAV bytes, each sample as given (JUCE's writer would scale
    a float by 32767, which moves some steps by one). */
void writeWav (const juce::File& file, const std::vector<std::array<int, 2>>& frames)
{
    const auto dataBytes = (juce::uint32) frames.size() * 4;
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    wav.writeInt ((int) (36 + dataBytes));
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1);
    wav.writeShort (2);
    wav.writeInt (MonitorRecording::sampleRate);
    wav.writeInt (MonitorRecording::sampleRate * 4);
    wav.writeShort (4);
    wav.writeShort (16);
    wav.write ("data", 4);
    wav.writeInt ((int) dataBytes);

    for (const auto& frame : frames)
        for (const auto sample : frame)
            wav.writeShort ((short) sample);

    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getDataSize()));
}

size_t firstSoundingFrame (const RecordedFrames& recording)
{
    for (size_t frame = 0; frame < recording.size(); ++frame)
        if (recording[frame][0] != 0 || recording[frame][1] != 0)
            return frame;

    return recording.size();
}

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

    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    void waitUntilStopped (int timeoutMilliseconds)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (player.isPlaying() && juce::Time::getMillisecondCounter() < deadline)
            runMessageLoopFor (20);
    }

    juce::TemporaryFile phraseFile { ".wav" };
    juce::TemporaryFile recordingFile { ".raw" };
    PhrasePlayer player;
};
} // namespace

TEST_F (PlaybackOutputTest, APhrasePlayedOnceComesBackFrameForFrameThenSilence)
{
    const auto phrase = makeNoise (22050, 1);
    writeWav (phraseFile.getFile(), phrase);

    MonitorRecording recording (recordingFile.getFile());
    ASSERT_TRUE (recording.start()) << recording.getError();
    runMessageLoopFor (300);

    juce::String failure;
    player.playFile (phraseFile.getFile(), false, [&failure] (const juce::String& reason)
                     {
                         failure = reason;
                     });
    EXPECT_TRUE (player.isPlaying());
    waitUntilStopped (5000);
    EXPECT_FALSE (player.isPlaying());
    runMessageLoopFor (300);

    const auto recorded = recording.stop();
    ASSERT_TRUE (failure.isEmpty()) << failure;

    const auto start = firstSoundingFrame (recorded);
    ASSERT_LT (start, recorded.size()) << "nothing came out";
    ASSERT_GE (recorded.size() - start, phrase.size()) << "the phrase came back cut short";

    for (size_t frame = 0; frame < phrase.size(); ++frame)
        ASSERT_EQ (recorded[start + frame], phrase[frame]) << "frame " << frame;

    EXPECT_EQ (lastSoundingFrame (recorded), start + phrase.size() - 1) << "something played after the phrase";
}

TEST_F (PlaybackOutputTest, ALoopRepeatsThePhraseWithNoGapAtTheWrapUntilStopped)
{
    // A fifth of a second, so that a second of recording crosses the wrap several times at block
    // boundaries that fall anywhere in the phrase.
    const auto phrase = makeNoise (8821, 2);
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
    const auto start = firstSoundingFrame (recorded);
    const auto end = lastSoundingFrame (recorded) + 1;
    ASSERT_LT (start, recorded.size()) << "nothing came out";
    ASSERT_GE (end - start, 4 * phrase.size()) << "the loop stopped early";

    for (auto frame = start; frame < end; ++frame)
        ASSERT_EQ (recorded[frame], phrase[(frame - start) % phrase.size()]) << "frame " << frame - start << " of the loop";

    // Silence after the stop: the recording goes on for a while after the last frame played.
    EXPECT_GT (recorded.size() - end, (size_t) MonitorRecording::sampleRate / 10);
}

TEST_F (PlaybackOutputTest, AFileThatCannotBeDecodedSaysWhyAndPlaysNothing)
{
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
    player.play (std::make_shared<const PlayablePhrase> (samples, 44100.0), true);
    EXPECT_FALSE (player.isPlaying());

    juce::TemporaryFile phraseFile (".wav");
    player.playFile (phraseFile.getFile(), true);
    EXPECT_FALSE (player.isPlaying());
}
