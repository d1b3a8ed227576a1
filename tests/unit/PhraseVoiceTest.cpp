/*
 * Checks the voice that plays a phrase into a device's output, and the decoding of WAV data into
 * such a phrase. Most voice tests use a phrase in which each frame has its own value, render it in
 * blocks and compare every output sample with the frame that belongs there, so a gap, a repeat or
 * a lost position shows. Position and looping are kept in the voice from one render to the next.
 * The test with another sample rate counts periods instead, since resampled frames no longer match
 * one for one.
 */
#include "audio/PhraseVoice.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <gtest/gtest.h>

namespace
{
/** A stereo phrase whose every frame differs from its neighbours and whose two channels differ, so that
    a frame out of place or a channel swapped shows. */
std::shared_ptr<const PlayablePhrase> makeNumberedPhrase (int numFrames, double sampleRate = 44100.0, int numChannels = 2)
{
    juce::AudioBuffer<float> samples (numChannels, numFrames);

    // Counting starts at 1 so that no frame is 0 and could pass for silence. Steps of 1/32768 are
    // exact in a float and in 16-bit audio, which lets the decoding test below compare without a
    // tolerance.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int frame = 0; frame < numFrames; ++frame)
            samples.setSample (channel, frame, (float) (frame + 1) / 32768.0f * (channel == 0 ? 1.0f : -1.0f));

    return std::make_shared<const PlayablePhrase> (std::move (samples), sampleRate);
}

/** Renders numFrames in blocks of blockSize into a stereo buffer, as a device would ask for them. */
juce::AudioBuffer<float> render (PhraseVoice& voice, int numFrames, int blockSize, int numOutputs = 2)
{
    // The buffer's content is undefined at first, so silence is found in it only if the voice
    // writes zeros.
    juce::AudioBuffer<float> output (numOutputs, numFrames);

    for (int start = 0; start < numFrames; start += blockSize)
    {
        // The last block may be shorter: 600 frames in blocks of 64 end with one of 24.
        const auto length = juce::jmin (blockSize, numFrames - start);
        std::vector<float*> channels;

        // The pointers are moved on to the block's start, as the voice is given no offset and
        // writes from the beginning of what it gets.
        for (int channel = 0; channel < numOutputs; ++channel)
            channels.push_back (output.getWritePointer (channel, start));

        voice.renderNextBlock (channels.data(), numOutputs, length);
    }

    return output;
}

/** The frame of the phrase an output frame should hold, or -1 for silence. */
void expectFramesFollow (const juce::AudioBuffer<float>& output, const PlayablePhrase& phrase, const std::function<int (int)>& expectedFrame)
{
    for (int frame = 0; frame < output.getNumSamples(); ++frame)
    {
        const auto source = expectedFrame (frame);

        for (int channel = 0; channel < output.getNumChannels(); ++channel)
        {
            // The remainder spreads the phrase's channels over the outputs: with a mono phrase
            // every output is compared with channel 0.
            const auto expected = source < 0 ? 0.0f : phrase.getSamples().getSample (channel % phrase.getNumChannels(), source);
            ASSERT_EQ (output.getSample (channel, frame), expected) << "output frame " << frame << ", channel " << channel;
        }
    }
}
} // namespace

TEST (PhraseVoiceTest, PlaysOnceThenFallsSilentWhateverTheBlockSize)
{
    const auto phrase = makeNumberedPhrase (250);

    // Sizes of one frame, two that do not divide the phrase, the phrase's exact length and one
    // beyond it, so the end falls inside a block as well as on its edge.
    for (const auto blockSize : { 1, 64, 100, 250, 512 })
    {
        SCOPED_TRACE (blockSize);
        PhraseVoice voice;
        voice.play (phrase, false);
        EXPECT_TRUE (voice.isPlaying());

        const auto output = render (voice, 600, blockSize);
        expectFramesFollow (output, *phrase, [] (int frame)
                            {
                                return frame < 250 ? frame : -1;
                            });
        // Rendering went 350 frames past the end, so the voice has had the chance to notice it and
        // stop by itself.
        EXPECT_FALSE (voice.isPlaying());
    }
}

TEST (PhraseVoiceTest, LoopsWithNoGapAtTheWrapWhateverTheBlockSize)
{
    const auto phrase = makeNumberedPhrase (250);

    for (const auto blockSize : { 1, 64, 100, 250, 512 })
    {
        SCOPED_TRACE (blockSize);
        PhraseVoice voice;
        voice.play (phrase, true);

        // 1800 frames pass the phrase's end seven times. A block of 512 even wraps twice within
        // itself, at frames 250 and 500.
        const auto output = render (voice, 1800, blockSize);
        expectFramesFollow (output, *phrase, [] (int frame)
                            {
                                return frame % 250;
                            });
        EXPECT_TRUE (voice.isPlaying());
    }
}

TEST (PhraseVoiceTest, LoopToggledWhilePlayingKeepsThePositionAndEndsAtThePhrasesEnd)
{
    const auto phrase = makeNumberedPhrase (250);
    PhraseVoice voice;
    voice.play (phrase, false);

    // Stops 50 frames before the phrase's end, so the change of looping comes in time to matter.
    auto first = render (voice, 200, 50);
    voice.setLooping (true);
    auto second = render (voice, 200, 50);
    voice.setLooping (false);
    auto third = render (voice, 200, 50);

    expectFramesFollow (first, *phrase, [] (int frame)
                        {
                            return frame;
                        });
    expectFramesFollow (second, *phrase, [] (int frame)
                        {
                            // Goes on at frame 200, wraps after 50 frames and stops at (200 + 200)
                            // % 250 = 150.
                            return (200 + frame) % 250;
                        });
    expectFramesFollow (third, *phrase, [] (int frame)
                        {
                            // From 150 there are 100 frames left: they sound, and the other 100 of
                            // this stretch are silent, because looping is off again.
                            return 150 + frame < 250 ? 150 + frame : -1;
                        });
    EXPECT_FALSE (voice.isPlaying());
}

TEST (PhraseVoiceTest, StopSilencesAtOnceAndPlayStartsAgainFromTheFirstFrame)
{
    const auto phrase = makeNumberedPhrase (250);
    PhraseVoice voice;
    voice.play (phrase, true);
    // The output is not looked at; this just moves the voice to frame 120, away from the start.
    render (voice, 120, 40);

    voice.stop();
    EXPECT_FALSE (voice.isPlaying());
    expectFramesFollow (render (voice, 100, 40), *phrase, [] (int)
                        {
                            return -1;
                        });

    // Shorter than the position reached before the stop, so a voice that kept frame 120 would have
    // nothing to play.
    const auto other = makeNumberedPhrase (80);
    voice.play (other, false);
    expectFramesFollow (render (voice, 100, 40), *other, [] (int frame)
                        {
                            return frame < 80 ? frame : -1;
                        });
    // Compares the pointers: the voice still holds the very phrase it was given, even though it
    // has played to its end.
    EXPECT_EQ (voice.getPhrase(), other);
}

TEST (PhraseVoiceTest, AMonoPhraseSoundsOnEveryOutput)
{
    const auto phrase = makeNumberedPhrase (100, 44100.0, 1);
    PhraseVoice voice;
    voice.play (phrase, false);
    // Three outputs for one channel, so the phrase must be repeated on each and not just on the
    // first two.
    expectFramesFollow (render (voice, 150, 64, 3), *phrase, [] (int frame)
                        {
                            return frame < 100 ? frame : -1;
                        });
}

TEST (PhraseVoiceTest, APhraseInAnotherRateKeepsItsPitchAndLength)
{
    // One second of 1 kHz at 48 kHz, on an output at 44.1 kHz: a second of output with a thousand periods.
    constexpr int phraseRate = 48000, outputRate = 44100;
    juce::AudioBuffer<float> samples (1, phraseRate);

    // A thousand whole periods fit into the 48000 frames, so the wave runs on smoothly where the
    // loop wraps and the wrap adds no crossing of its own.
    for (int frame = 0; frame < phraseRate; ++frame)
        samples.setSample (0, frame, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * frame / phraseRate));

    for (const auto shouldLoop : { false, true })
    {
        SCOPED_TRACE (shouldLoop);
        PhraseVoice voice;
        voice.setOutputSampleRate (outputRate);
        voice.play (std::make_shared<const PlayablePhrase> (samples, (double) phraseRate), shouldLoop);

        // Two seconds, so the phrase played once leaves a second of silence and the looped one is
        // heard twice.
        const auto output = render (voice, 2 * outputRate, 512, 1);
        int lastNonSilent = -1, upwardCrossings = 0;

        for (int frame = 1; frame < output.getNumSamples(); ++frame)
        {
            // The threshold keeps tiny remains of the resampling from counting as sound.
            if (std::abs (output.getSample (0, frame)) > 1.0e-3f)
                lastNonSilent = frame;

            // A sine rises through zero once in each period, so this counts periods whatever the
            // level.
            if (output.getSample (0, frame - 1) < 0.0f && output.getSample (0, frame) >= 0.0f)
                ++upwardCrossings;
        }

        if (shouldLoop)
        {
            // Played frame for frame without resampling, 88200 frames would hold only 1837
            // periods.
            EXPECT_NEAR (upwardCrossings, 2000, 2);
            EXPECT_TRUE (voice.isPlaying());
        }
        else
        {
            // 48000 frames at 48 kHz become 44100 at the output's rate; without resampling the
            // sound would last until frame 48000. The few frames of tolerance leave room for the
            // resampling at the phrase's end.
            EXPECT_NEAR (lastNonSilent, outputRate, 8);
            EXPECT_NEAR (upwardCrossings, 1000, 2);
            EXPECT_FALSE (voice.isPlaying());
        }
    }
}

//==============================================================================
namespace
{
juce::MemoryBlock writeWavBytes (const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample)
{
    juce::MemoryBlock bytes;
    juce::WavAudioFormat format;
    // The writer takes over the stream, which in turn writes into the block above, so the block
    // must outlive both.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false),
                                                                             sampleRate,
                                                                             (unsigned int) samples.getNumChannels(),
                                                                             bitsPerSample,
                                                                             {},
                                                                             0));
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    // Ending the writer completes the header and lets the stream trim the block to the bytes
    // written; both must happen before the block is returned.
    writer.reset();
    return bytes;
}
} // namespace

TEST (PlayablePhraseTest, DecodesThePedalsWavBytesFrameForFrame)
{
    const auto phrase = makeNumberedPhrase (3000, 48000.0);

    // Both depths hold multiples of 1/32768 exactly, so the decoded floats must equal the
    // originals and not just come near them.
    for (const auto bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        const auto bytes = writeWavBytes (phrase->getSamples(), 48000.0, bits);
        juce::String error;
        const auto decoded = PlayablePhrase::fromWavBytes (bytes.getData(), bytes.getSize(), error);

        ASSERT_NE (decoded, nullptr) << error;
        EXPECT_EQ (decoded->getSampleRate(), 48000.0);
        ASSERT_EQ (decoded->getNumChannels(), 2);
        // Asserted, since the loops below read 3000 frames and two channels from the decoded
        // phrase.
        ASSERT_EQ (decoded->getNumFrames(), 3000);

        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < 3000; ++frame)
                ASSERT_EQ (decoded->getSamples().getSample (channel, frame), phrase->getSamples().getSample (channel, frame));
    }
}

TEST (PlayablePhraseTest, RefusesBytesThatAreNoPlayablePhraseWithAReason)
{
    auto truncated = writeWavBytes (makeNumberedPhrase (3000)->getSamples(), 44100.0, 16);
    // The header still announces 3000 frames, but only 444 bytes remain.
    truncated.setSize (44 + 400);

    auto noFrames = writeWavBytes (makeNumberedPhrase (3000)->getSamples(), 44100.0, 16);
    // Enough for the RIFF and WAVE marks, but no audio follows.
    noFrames.setSize (44);

    // The marks of a WAV file in their places, with neither a format nor a data chunk behind them.
    juce::MemoryBlock notWav ("RIFF....WAVEjunk", 16);

    juce::String error;
    const auto shortened = PlayablePhrase::fromWavBytes (truncated.getData(), truncated.getSize(), error);
    ASSERT_NE (shortened, nullptr) << error;
    // A cut phrase is accepted with what is left of it. A 16-bit stereo frame takes 4 bytes, so
    // 444 bytes cannot give more than 111 frames; a count taken from the header would be 3000.
    EXPECT_LE (shortened->getNumFrames(), (int) truncated.getSize() / 4);

    for (const auto* bytes : { &noFrames, &notWav })
    {
        // Cleared each time, so that a reason left over from the bytes before cannot satisfy the
        // check.
        error = {};
        EXPECT_EQ (PlayablePhrase::fromWavBytes (bytes->getData(), bytes->getSize(), error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());
    }

    error = {};
    EXPECT_EQ (PlayablePhrase::fromWavFile (juce::File ("/nonexistent/slot-00.wav"), error), nullptr);
    // The reason must name the file, since the caller gets no other result than null.
    EXPECT_TRUE (error.contains ("/nonexistent/slot-00.wav"));
}
