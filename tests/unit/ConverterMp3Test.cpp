/*
 * Checks the import of MPEG audio, from encoded fixtures through AudioFileConverter to the WAV
 * file that comes out. The result is compared with a regenerated source, or with the length and
 * pitch expected of a tone, so that a delay, padding or a wrong rate shows up as a number. The
 * remaining tests use Mp3AudioFormat on its own, for its name and extensions and for its refusal
 * to write or to open data that is not MPEG audio.
 */
#include "ConverterTestFiles.h"
#include "ToneAnalysis.h"
#include "audio/AudioFileConverter.h"
#include "audio/Mp3AudioFormat.h"

#include <gtest/gtest.h>

//==============================================================================
TEST (ConverterMp3, ABurstEncodedByLameComesOutInPlaceAndAtItsExactLength)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("burst.mp3");
    const auto output = scratch.getFile ("out.wav");
    ASSERT_TRUE (getMp3Fixture ("noise-burst-44k1.mp3").copyFileTo (input));

    // At the source's own rate nothing but the decoder stands between the two.
    AudioFileConverter converter;
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 24, 1);
    ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

    // The source is generated again for the comparison: 11025 samples, a quarter of a second. A
    // frame holds 1152 samples at this rate, so whole frames could give 10368 or 11520 but not
    // 11025, and the exact length requires the padding to be cut off.
    const auto source = ToneAnalysis::makeNoiseBurst (11025);
    const auto contents = readWav (output);
    ASSERT_EQ (contents.lengthInSamples, (juce::int64) source.size());
    EXPECT_EQ (ToneAnalysis::findBestLag (source, contents.audio.getReadPointer (0), (int) contents.lengthInSamples, 2400), 0);

    // The silence around the burst stays silence: no encoder delay was left in front of it.
    EXPECT_LT (contents.audio.getMagnitude (0, 0, 1500), 0.02f);
    EXPECT_GT (contents.audio.getMagnitude (0, 2048, 4096), 0.3f);
}

TEST (ConverterMp3, EveryMpegVersionAndLayerTheFixturesHoldIsImported)
{
    struct Case
    {
        const char* fixture;
        double sourceRate;
        int sourceLength;
        bool lengthIsTagged; // lame's tag gives the exact length; other encoders' streams count whole frames
    };

    const std::vector<Case> cases {
        { "tone-22k05-mpeg2.mp3", 22050.0, 11025, true },
        { "tone-11k025-mpeg25.mp3", 11025.0, 5512, true },
        { "tone-44k1-layer2.mp3", 44100.0, 22050, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.fixture);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("tone.mp3");
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (getMp3Fixture (testCase.fixture).copyFileTo (input));

        AudioFileConverter converter;
        std::unique_ptr<juce::AudioFormatReader> reader (converter.getFormatManager().createReaderFor (input));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->sampleRate, testCase.sourceRate);

        if (testCase.lengthIsTagged)
        {
            EXPECT_EQ (reader->lengthInSamples, testCase.sourceLength);
        }
        else
        {
            EXPECT_GE (reader->lengthInSamples, testCase.sourceLength);
            EXPECT_LT (reader->lengthInSamples, testCase.sourceLength + 3 * 1152);
        }

        // Derived from the length the reader reports, so it also suits the stream that counts
        // whole frames. The tagged 11025 samples at 22050 Hz become 24000 at 48 kHz.
        int expectedLength = 0;
        ASSERT_TRUE (AudioFileConverter::computeOutputSampleCount (reader->sampleRate, reader->lengthInSamples, 48000.0, expectedLength));
        // Lets go of the input file before the converter opens it.
        reader.reset();

        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        const auto contents = readWav (output);
        EXPECT_EQ (contents.lengthInSamples, expectedLength);

        // A tenth of a second from the middle carries the tone at its own pitch on both channels.
        const auto middle = (int) contents.lengthInSamples / 2 - 2400;
        // At 48 kHz, 4800 samples hold 44 cycles of 440 Hz. If a source at 22050 Hz were taken for
        // one at 48 kHz, about 96 would be counted.
        EXPECT_NEAR (countRisingZeroCrossings (contents.audio, 0, middle, 4800), 44, 1);
        EXPECT_NEAR (countRisingZeroCrossings (contents.audio, 1, middle, 4800), 44, 1);
    }
}

TEST (ConverterMp3, TheFormatHasJucesNameAndTheExtensionsOfEveryLayerAndCannotWrite)
{
    Mp3AudioFormat format;
    EXPECT_EQ (format.getFormatName(), "MP3 file");
    EXPECT_EQ (format.getFileExtensions(), juce::StringArray (".mp3", ".mp2", ".mpa"));

    // The stream is a local object, so the format must not delete it when it refuses to make a
    // writer.
    juce::MemoryOutputStream stream;
    EXPECT_EQ (format.createWriterFor (&stream, 44100.0, 2, 16, {}, 0), nullptr);
}

TEST (ConverterMp3, AStreamThatIsNoMpegAudioIsNotOpened)
{
    struct Case
    {
        const char* description;
        std::function<juce::MemoryBlock()> makeBytes;
    };

    const std::vector<Case> cases {
        { "nothing", []
          {
              return juce::MemoryBlock();
          } },
        { "random bytes", []
          {
              // The fixed seed gives the same bytes on each run. An MPEG frame header begins with
              // 11 set bits, which 8192 random bytes can be expected to show about four times by
              // chance, so such a match alone must not open the stream.
              juce::MemoryBlock bytes (8192);
              juce::Random (7).fillBitsRandomly (bytes.getData(), bytes.getSize());
              return bytes;
          } },
        { "a WAV file", []
          {
              ScratchFolder scratch;
              juce::MemoryBlock bytes;
              writeTestWav (scratch.getFile ("a.wav"), { 44100.0, 2, 16, 4410 });
              scratch.getFile ("a.wav").loadFileAsData (bytes);
              return bytes;
          } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        Mp3AudioFormat format;
        const auto bytes = testCase.makeBytes();
        // The stream reads from bytes without copying them, so bytes has to outlive the reader.
        // Passing true has the stream deleted when opening fails, which is the outcome expected
        // here.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (bytes.getData(), bytes.getSize(), false), true));
        EXPECT_EQ (reader, nullptr);
    }
}
