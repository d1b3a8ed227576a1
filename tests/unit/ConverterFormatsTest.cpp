/*
 * Checks which audio formats the converter knows, how a file is matched to a reader, and what is
 * reported when none fits. Apart from one file of random bytes, the inputs come from makeInput,
 * and the tests vary the name or the header around them. A conversion succeeds only where
 * extension and contents belong to the same format; otherwise the input counts as not readable,
 * and a path that leads to no file counts as missing. The target is 48 kHz, 16-bit stereo
 * throughout.
 */
#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"

#include <gtest/gtest.h>

namespace
{
constexpr float pedalRate = 48000.0f;
constexpr int pedalBits = 16;
constexpr int pedalChannels = 2;

/** Writes the test signal in the named format with JUCE's own writer, or copies the MP3 fixture, which
    JUCE cannot write. Half a second of 44.1 kHz stereo for the formats we write. */
bool makeInput (const juce::String& formatName, const juce::File& file)
{
    // At the pedal's 48 kHz these 22050 frames become 24000, so an input made from this signal
    // cannot reach the output without resampling.
    const TestSignal signal { 44100.0, 2, 16, 22050 };

    if (formatName == "WAV file")
        return writeTestWav (file, signal);

    if (formatName == "AIFF file")
    {
        juce::AiffAudioFormat aiff;
        return writeTestSignal (file, aiff, signal);
    }

    if (formatName == "FLAC file")
    {
        juce::FlacAudioFormat flac;
        return writeTestSignal (file, flac, signal);
    }

    if (formatName == "Ogg-Vorbis file")
    {
        juce::OggVorbisAudioFormat ogg;
        return writeTestSignal (file, ogg, signal, {}, 5);
    }

    // Every name not matched above ends here, so a misspelt format name yields an MP3 instead of a
    // failure.
    return getMp3Fixture().copyFileTo (file);
}
} // namespace

//==============================================================================
TEST (ConverterFormats, RegistersEveryFormatInOrderWithItsExtensions)
{
    // The order matters because JUCE's manager offers a file to the formats in turn, skipping
    // those that do not claim its extension, and takes the first reader that opens it. The two
    // formats for unusual WAV and AIFF variants stand ahead of JUCE's own and so see such files
    // first.
    AudioFileConverter converter;
    auto& manager = converter.getFormatManager();

    std::vector<std::pair<juce::String, juce::StringArray>> expected {
        { "WAV file (A-law, mu-law, 64-bit float, PCM in wider containers or of unknown size)", { ".wav" } },
        { "AIFF file (A-law, mu-law, 64-bit float or of unknown size)", { ".aiff", ".aif", ".aifc" } },
        { "WAV file", { ".wav", ".bwf" } },
        { "AIFF file", { ".aiff", ".aif", ".aifc" } },
        { "FLAC file", { ".flac" } },
        { "Ogg-Vorbis file", { ".ogg", ".oga" } },
        { "Ogg FLAC file", { ".oga", ".ogg" } },
        { "MP3 file", { ".mp3", ".mp2", ".mpa" } },
    };
    // Extensions appear in the order they are first registered, each of them once. The plain WAV
    // format, for instance, adds only *.bwf, because *.wav is already there.
    juce::String wildcard ("*.wav;*.aiff;*.aif;*.aifc;*.bwf;*.flac;*.ogg;*.oga;*.mp3;*.mp2;*.mpa");

#if WAVELIFT_HAS_OPUS
    // Optional formats go at the end, Opus before the FFmpeg ones. Of these three extensions only
    // .opus is new to the wildcard.
    expected.push_back ({ "Opus file", { ".opus", ".ogg", ".oga" } });
    wildcard << ";*.opus";
#endif

#if WAVELIFT_HAS_FFMPEG
    expected.push_back ({ "AAC or ALAC file", { ".m4a", ".mp4", ".aac" } });
    expected.push_back ({ "Windows Media audio file", { ".wma", ".asf" } });
    wildcard << ";*.m4a;*.mp4;*.aac;*.wma;*.asf";
#endif

    // A mismatch has to stop the test here, since the loop below would otherwise index past the
    // end of the expected list.
    ASSERT_EQ (manager.getNumKnownFormats(), (int) expected.size());

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        EXPECT_EQ (manager.getKnownFormat (i)->getFormatName(), expected[(size_t) i].first);
        EXPECT_EQ (manager.getKnownFormat (i)->getFileExtensions(), expected[(size_t) i].second);
    }

    // The default is the third entry, not the first, so it does not simply follow from the order.
    EXPECT_EQ (manager.getDefaultFormat()->getFormatName(), "WAV file");
    EXPECT_EQ (manager.getWildcardForAllFormats(), wildcard);
}

TEST (ConverterFormats, EveryFormatDecodesIntoThePedalFormat)
{
    const std::vector<std::pair<juce::String, juce::String>> formats {
        { "WAV file", "input.wav" },
        { "AIFF file", "input.aiff" },
        { "FLAC file", "input.flac" },
        { "Ogg-Vorbis file", "input.ogg" },
        { "MP3 file", "input.mp3" },
    };

    for (const auto& [formatName, fileName] : formats)
    {
        SCOPED_TRACE (formatName.toStdString());
        ScratchFolder scratch;
        const auto input = scratch.getFile (fileName);
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (makeInput (formatName, input));

        AudioFileConverter converter;
        std::unique_ptr<juce::AudioFormatReader> reader (converter.getFormatManager().createReaderFor (input));
        ASSERT_NE (reader, nullptr);
        // For .wav and .aiff the variant formats are asked first, so this also shows that they
        // decline ordinary files and leave them to JUCE's readers.
        EXPECT_EQ (reader->getFormatName(), formatName);
        int expectedLength = 0;
        // The expected length is computed from what the reader reports, since the MP3 fixture has
        // a length of its own. A reported 22050 samples at 44.1 kHz give 22050 * 48000 / 44100 =
        // 24000.
        ASSERT_TRUE (AudioFileConverter::computeOutputSampleCount (reader->sampleRate, reader->lengthInSamples, pedalRate, expectedLength));
        // Releases the input before the converter opens the same file.
        reader.reset();

        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), pedalRate, pedalBits, pedalChannels);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        const auto contents = readWav (output);
        ASSERT_TRUE (contents.readable);
        EXPECT_EQ (contents.sampleRate, 48000.0);
        EXPECT_EQ (contents.numChannels, pedalChannels);
        EXPECT_EQ (contents.bitsPerSample, pedalBits);
        EXPECT_EQ (contents.lengthInSamples, expectedLength);

        // A tenth of a second from the middle carries the tones at their own pitch: 44 and 66 rising
        // crossings, give or take one for where the window starts.
        const auto middle = (int) contents.lengthInSamples / 2;
        // The channels carry different tones, 440 and 660 Hz, so swapped or mixed channels would
        // fail here as well as a wrong pitch.
        EXPECT_NEAR (countRisingZeroCrossings (contents.audio, 0, middle, 4800), 44, 1);
        EXPECT_NEAR (countRisingZeroCrossings (contents.audio, 1, middle, 4800), 66, 1);
        // Counting crossings says nothing about loudness; this rules out output that has the right
        // pitch but is nearly silent.
        EXPECT_GT (contents.audio.getMagnitude (0, middle, 4800), 0.4f);
    }
}

TEST (ConverterFormats, AnExtensionMustNameTheFormatThatReadsTheFile)
{
    struct Case
    {
        // A format name for makeInput, which decides what is really in the file whatever fileName
        // says.
        const char* contents;
        const char* fileName;
        bool converts;
    };

    // Upper case is accepted and .bwf counts as WAV, but good contents do not make up for an
    // extension of another format, an unknown one or none. FLAC named .ogg fails although the Ogg
    // FLAC format claims that extension, because a plain FLAC stream has no Ogg container around
    // it.
    const std::vector<Case> cases {
        { "WAV file", "phrase.wav", true },
        { "WAV file", "phrase.WAV", true },
        { "WAV file", "phrase.bwf", true },
        { "AIFF file", "phrase.aif", true },
        { "WAV file", "phrase.aiff", false },
        { "WAV file", "phrase.flac", false },
        { "WAV file", "phrase.mp3", false },
        { "WAV file", "phrase.txt", false },
        { "WAV file", "phrase", false },
        { "WAV file", "phrase.", false },
        { "FLAC file", "phrase.ogg", false },
        { "FLAC file", "phrase.wav", false },
        { "MP3 file", "phrase.wav", false },
        { "Ogg-Vorbis file", "phrase.flac", false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.contents) + " named " + testCase.fileName);
        ScratchFolder scratch;
        const auto input = scratch.getFile (testCase.fileName);
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (makeInput (testCase.contents, input));

        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), pedalRate, pedalBits, pedalChannels);
        // Both entry points get the same arguments, so the bare true or false of this one can be
        // held against the detailed outcome. Where the conversion is allowed, this second run
        // finds the output of the first already in place.
        const auto converted = converter.convertToWav (input.getFullPathName(), output.getFullPathName(), pedalRate, pedalBits, pedalChannels);

        EXPECT_EQ (converted, testCase.converts);
        EXPECT_EQ (outcome.failure, testCase.converts ? AudioFileConverter::Failure::none : AudioFileConverter::Failure::inputNotReadable);
        EXPECT_TRUE (input.existsAsFile());
    }
}

TEST (ConverterFormats, AnInputThatIsNoFileIsMissing)
{
    ScratchFolder scratch;
    const auto output = scratch.getFile ("out.wav");

    // An empty path, an existing folder and a file that was never made. These must stay distinct
    // from a file that is there but cannot be decoded, which gives inputNotReadable.
    for (const auto& inputPath : { juce::String(), scratch.getFolder().getFullPathName(), scratch.getFile ("absent.wav").getFullPathName() })
    {
        SCOPED_TRACE (inputPath.toStdString());
        AudioFileConverter converter;
        EXPECT_EQ (converter.convert (inputPath, output.getFullPathName(), pedalRate, pedalBits, pedalChannels).failure,
                   AudioFileConverter::Failure::inputMissing);
        EXPECT_FALSE (converter.convertToWav (inputPath, output.getFullPathName(), pedalRate, pedalBits, pedalChannels));
    }
}

TEST (ConverterFormats, ANonAudioFileIsNotReadable)
{
    ScratchFolder scratch;
    // The .wav name gets the file as far as the WAV readers, so the refusal rests on its contents
    // and not on its extension.
    const auto input = scratch.getFile ("noise.wav");
    const auto output = scratch.getFile ("out.wav");
    // The fixed seed gives the same bytes on every run, so the result does not depend on chance.
    juce::Random random (42);
    juce::MemoryBlock bytes (4096);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    AudioFileConverter converter;
    EXPECT_EQ (converter.convert (input.getFullPathName(), output.getFullPathName(), pedalRate, pedalBits, pedalChannels).failure,
               AudioFileConverter::Failure::inputNotReadable);
}

TEST (ConverterFormats, AnAiffOfASampleSizeNoReaderTakesIsNotReadable)
{
    // JUCE's AIFF reader would open these and then divide by a frame of 0 bytes, or leave the samples unwritten.
    for (const auto bits : { 0, 4, 12, 33 })
    {
        SCOPED_TRACE (bits);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("take.aiff");
        const auto output = scratch.getFile ("out.wav");
        // Starts from a good 16-bit file, so that the patched field is the only thing wrong with
        // it.
        ASSERT_TRUE (makeInput ("AIFF file", input));

        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));
        const auto common = findChunkId (bytes, "COMM");
        ASSERT_GT (common, 0);
        // The sample size lies 14 bytes into COMM, after the name (4), the chunk size (4), the
        // channel count (2) and the frame count (4).
        auto* sampleSize = static_cast<juce::uint8*> (bytes.getData()) + common + 14;
        // The field is 16 bits wide with the high byte first, so 33 is stored as 0 and 33. The
        // pointer leads straight into the block, which is then written back over the input.
        sampleSize[0] = (juce::uint8) (bits >> 8);
        sampleSize[1] = (juce::uint8) bits;
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        AudioFileConverter converter;
        EXPECT_EQ (converter.convert (input.getFullPathName(), output.getFullPathName(), pedalRate, pedalBits, pedalChannels).failure,
                   AudioFileConverter::Failure::inputNotReadable);
        EXPECT_FALSE (output.exists());
    }
}
