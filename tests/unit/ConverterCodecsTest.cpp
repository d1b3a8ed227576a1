/*
 * Feeds encoded noise bursts to AudioFileConverter and compares the resulting WAV with the burst,
 * made afresh by ToneAnalysis. On the usual path a fixture is copied into a ScratchFolder under a
 * chosen name, converted, and read back with readWav, whose length is asserted before any samples
 * are compared. Other tests patch, cut or rename a file first, and those that expect a refusal
 * check the Failure value and that no output remains. Cases that need Opus or FFmpeg join the
 * tables only in builds that have them. The G.711 test needs no file and calls WavCodingsReader
 * directly.
 */
#include "ConverterTestFiles.h"
#include "ToneAnalysis.h"
#include "audio/AiffCodingsAudioFormat.h"
#include "audio/AudioFileConverter.h"
#include "audio/OggFlacAudioFormat.h"
#include "audio/WavCodingsAudioFormat.h"
#include "audio/WavCodingsReader.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
/** A committed fixture of data/make-format-fixtures.sh, and the burst it was encoded from. */
struct CodecFixture
{
    const char* fixture;
    // The name the fixture is copied to before it is opened. One stream can appear several times,
    // under each extension it may arrive with.
    const char* importedAs;
    // What the reader must call itself, which shows that the intended format took the file and not
    // merely that one could.
    const char* formatName;
    double sourceRate;
    int sourceLength;
    double minimumSnrDb; // what the coding keeps of the source's waveform, with a dB or two to spare: a
        // perceptual coder at a modest rate keeps little of white noise's waveform
};

// The SNR limit follows the coding: 100 dB where the samples are kept, 30 dB for A-law and mu-law,
// and 3 to 10 dB for the perceptual coders. The length must be that of the burst in the fixture,
// since the source is made again from it.
std::vector<CodecFixture> getCodecFixtures()
{
    std::vector<CodecFixture> fixtures {
        { "burst-8k-alaw.wav", "burst.wav", WavCodingsAudioFormat::formatName, 8000.0, 6400, 30.0 },
        { "burst-8k-mulaw.wav", "burst.wav", WavCodingsAudioFormat::formatName, 8000.0, 6400, 30.0 },
        { "burst-8k-float64.wav", "burst.wav", WavCodingsAudioFormat::formatName, 8000.0, 6400, 100.0 },
        { "burst-8k-none.aifc", "burst.aifc", "AIFF file", 8000.0, 6400, 100.0 },
        { "burst-8k-sowt.aifc", "burst.aifc", "AIFF file", 8000.0, 6400, 100.0 },
        { "burst-8k-fl32.aifc", "burst.aifc", "AIFF file", 8000.0, 6400, 100.0 },
        { "burst-8k-alaw.aifc", "burst.aifc", AiffCodingsAudioFormat::formatName, 8000.0, 6400, 30.0 },
        { "burst-8k-ulaw.aifc", "burst.aifc", AiffCodingsAudioFormat::formatName, 8000.0, 6400, 30.0 },
        { "burst-8k-fl64.aifc", "burst.aifc", AiffCodingsAudioFormat::formatName, 8000.0, 6400, 100.0 },
        { "burst-8k-piped-ffmpeg.wav", "burst.wav", WavCodingsAudioFormat::formatName, 8000.0, 6400, 100.0 },
        { "burst-8k-piped-sox.wav", "burst.wav", WavCodingsAudioFormat::formatName, 8000.0, 6400, 100.0 },
        { "burst-8k-piped-ffmpeg.aiff", "burst.aiff", AiffCodingsAudioFormat::formatName, 8000.0, 6400, 100.0 },
        { "burst-8k-piped-sox.aiff", "burst.aif", AiffCodingsAudioFormat::formatName, 8000.0, 6400, 100.0 },
        { "burst-44k1.oga", "burst.oga", "Ogg-Vorbis file", 44100.0, 11025, 3.0 },
        { "burst-44k1-pages.oga", "burst.ogg", "Ogg-Vorbis file", 44100.0, 11025, 3.0 },
        { "burst-44k1-flac.oga", "burst.oga", OggFlacAudioFormat::formatName, 44100.0, 11025, 100.0 },
        { "burst-44k1-flac.oga", "burst.ogg", OggFlacAudioFormat::formatName, 44100.0, 11025, 100.0 },
    };

#if WAVELIFT_HAS_OPUS
    fixtures.push_back ({ "burst-48k.opus", "burst.opus", "Opus file", 48000.0, 12000, 4.0 });
    fixtures.push_back ({ "burst-48k.opus", "burst.ogg", "Opus file", 48000.0, 12000, 4.0 });
    fixtures.push_back ({ "burst-48k.opus", "burst.oga", "Opus file", 48000.0, 12000, 4.0 });
    fixtures.push_back ({ "burst-48k-pages.opus", "burst.opus", "Opus file", 48000.0, 12000, 4.0 });
#endif

#if WAVELIFT_HAS_FFMPEG
    // AAC and ALAC share a format name, so only the limit separates the lossy stream (10 dB) from
    // the lossless one (100 dB).
    fixtures.push_back ({ "burst-44k1-aac.m4a", "burst.m4a", "AAC or ALAC file", 44100.0, 11025, 10.0 });
    fixtures.push_back ({ "burst-44k1-aac.m4a", "burst.mp4", "AAC or ALAC file", 44100.0, 11025, 10.0 });
    fixtures.push_back ({ "burst-44k1-alac.m4a", "burst.m4a", "AAC or ALAC file", 44100.0, 11025, 100.0 });
#endif

    return fixtures;
}

/** The ratio of the source's energy to that of the difference, in dB. */
double measureSnrDb (const std::vector<float>& source, const float* decoded)
{
    double signal = 0.0, error = 0.0;

    // The loop runs over the source's length, so decoded must hold at least that many samples.
    // Callers assert the output's length first; samples past the source's end are not measured.
    for (size_t i = 0; i < source.size(); ++i)
    {
        signal += (double) source[i] * source[i];
        error += ((double) decoded[i] - source[i]) * ((double) decoded[i] - source[i]);
    }

    // An exact copy has an error of 0, and the lower bound keeps the division finite: a signal
    // energy of 100 then gives 320 dB. An error as large as the signal gives 0 dB.
    return 10.0 * std::log10 (signal / juce::jmax (error, 1.0e-30));
}

// The result of the load is not handed on, so callers first assert that the conversion succeeded,
// or afterwards that a chunk was found in the bytes.
juce::MemoryBlock loadBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

//==============================================================================
TEST (ConverterCodecs, EachCodingComesOutInPlaceAtItsExactLengthAndTheSameOnARepeat)
{
    for (const auto& testCase : getCodecFixtures())
    {
        SCOPED_TRACE (juce::String (testCase.fixture) + " as " + testCase.importedAs);
        ScratchFolder scratch;
        const auto input = scratch.getFile (testCase.importedAs);
        ASSERT_TRUE (getMp3Fixture (testCase.fixture).copyFileTo (input));

        AudioFileConverter converter;
        std::unique_ptr<juce::AudioFormatReader> reader (converter.getFormatManager().createReaderFor (input));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), juce::String (testCase.formatName));
        EXPECT_EQ (reader->sampleRate, testCase.sourceRate);
        // The reader holds the input open, so it is let go before convert() opens the same path.
        reader.reset();

        // At the source's own rate nothing but the decoder stands between the two.
        const juce::File outputs[] { scratch.getFile ("first.wav"), scratch.getFile ("again.wav") };

        // Both runs share one converter, so the second would also show state left over from the
        // first.
        for (const auto& output : outputs)
        {
            // At 24 bits a step is 2^-23 of full scale, about -138 dB, so the output's own
            // rounding cannot spoil a 100 dB limit.
            const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), (float) testCase.sourceRate, 24, 1);
            ASSERT_TRUE (outcome.wasOk()) << outcome.reason;
        }

        const auto source = ToneAnalysis::makeNoiseBurst (testCase.sourceLength);
        const auto contents = readWav (outputs[0]);
        // This stops the test on a wrong length, because measureSnrDb reads sourceLength samples.
        // Padding left from a codec's last frame fails here too.
        ASSERT_EQ (contents.lengthInSamples, testCase.sourceLength);

        const auto* decoded = contents.audio.getReadPointer (0);
        // The lag is checked apart from the SNR: white noise shifted by one sample has an error of
        // about twice its own energy, or -3 dB, which alone would not tell a delay from poor
        // decoding.
        EXPECT_EQ (ToneAnalysis::findBestLag (source, decoded, (int) contents.lengthInSamples, 1500), 0);
        EXPECT_GT (measureSnrDb (source, decoded), testCase.minimumSnrDb);

        // The silence before the burst stays silence: no encoder delay was left in front of it.
        EXPECT_LT (contents.audio.getMagnitude (0, 0, 1024), 0.02f);

        // Whole files are compared, header included, so a time stamp or random dither in the
        // output would fail here.
        EXPECT_EQ (loadBytes (outputs[0]), loadBytes (outputs[1]));
    }
}

#if WAVELIFT_HAS_FFMPEG
TEST (ConverterCodecs, ARawAdtsStreamHoldsWholeFramesWithTheEncodersDelay)
{
    // ADTS records neither the encoder's delay nor the true length: what comes out is every frame, the
    // burst a frame late, and nothing is lost.
    ScratchFolder scratch;
    const auto input = scratch.getFile ("burst.aac");
    const auto output = scratch.getFile ("out.wav");
    ASSERT_TRUE (getMp3Fixture ("burst-44k1-adts.aac").copyFileTo (input));

    AudioFileConverter converter;
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 24, 1);
    ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

    const auto contents = readWav (output);
    // Taken with the next check, this sets the shortest length that passes: 11025 + 1024 = 12049
    // samples need twelve frames, or 12288 samples.
    EXPECT_EQ (contents.lengthInSamples % 1024, 0);
    EXPECT_GE (contents.lengthInSamples, 11025 + 1024);

    const auto source = ToneAnalysis::makeNoiseBurst (11025);
    EXPECT_EQ (ToneAnalysis::findBestLag (source, contents.audio.getReadPointer (0), (int) contents.lengthInSamples, 1500), 1024);
}
#endif

TEST (ConverterCodecs, AStreamThatRecordsNoLengthComesOutInPlaceInWholeFramesAndTheSameOnARepeat)
{
    struct Case
    {
        const char* fixture;
        const char* importedAs;
        int frameSize;
        int delayDropped; // the decoder's and encoder's delay, which the reader drops from the first frame
    };

    // MPEG layer II records no length and no delay, but its filter banks always delay by 481 samples.
    std::vector<Case> cases {
        { "burst-44k1-layer2.mp2", "burst.mp2", 1152, 481 },
        { "burst-44k1-layer2.mp2", "burst.mpa", 1152, 481 },
    };

#if WAVELIFT_HAS_FFMPEG
    // ASF records neither the encoder's delay nor a length finer than a millisecond. FFmpeg's WMA decoders
    // drop the first two frames, the delay they take Windows Media's encoders to have (the fixtures were
    // encoded with it), and hand out every frame after them.
    cases.push_back ({ "burst-44k1-wmav1.wma", "burst.wma", 2048, 0 });
    cases.push_back ({ "burst-44k1-wmav2.wma", "burst.asf", 2048, 0 });
#endif

    const auto source = ToneAnalysis::makeNoiseBurst (11025);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.fixture) + " as " + testCase.importedAs);
        ScratchFolder scratch;
        const auto input = scratch.getFile (testCase.importedAs);
        ASSERT_TRUE (getMp3Fixture (testCase.fixture).copyFileTo (input));

        AudioFileConverter converter;
        const juce::File outputs[] { scratch.getFile ("first.wav"), scratch.getFile ("again.wav") };

        for (const auto& output : outputs)
        {
            const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 24, 1);
            ASSERT_TRUE (outcome.wasOk()) << outcome.reason;
        }

        // The burst in place, and after it no more than the last frame's padding.
        const auto contents = readWav (outputs[0]);
        // For layer II, ten frames of 1152 less the 481 dropped samples give 11039, inside the
        // bounds below (11025 up to, but not including, 12177). Nine frames would be too short,
        // and eleven would give 12191. WMA comes to six frames of 2048, or 12288.
        EXPECT_EQ ((contents.lengthInSamples + testCase.delayDropped) % testCase.frameSize, 0);
        ASSERT_GE (contents.lengthInSamples, (juce::int64) source.size());
        EXPECT_LT (contents.lengthInSamples, (juce::int64) source.size() + testCase.frameSize);

        const auto* decoded = contents.audio.getReadPointer (0);
        EXPECT_EQ (ToneAnalysis::findBestLag (source, decoded, (int) contents.lengthInSamples, 3000), 0);
        // At 6 dB the error may hold about a quarter of the source's energy, which leaves room for
        // what these lossy codings discard.
        EXPECT_GT (measureSnrDb (source, decoded), 6.0);
        EXPECT_EQ (loadBytes (outputs[0]), loadBytes (outputs[1]));
    }
}

// A program writing to a pipe cannot seek back to fill in the sizes, so they stay at a placeholder
// such as 0 or 0xFFFFFFFF. Each case writes its sizes over a fixture held in memory and must still
// give the same 6400 samples.
TEST (ConverterCodecs, SizesAWriterLeftUnfilledAreReadToTheEndInWholeFrames)
{
    struct Case
    {
        const char* description;
        const char* fixture;
        const char* importedAs;
        const char* dataChunk;
        bool bigEndian;
        juce::uint32 containerSize; // written over the RIFF or FORM size
        juce::uint32 dataSize; // written over the data or SSND size
        int extraBytes; // appended: less than a frame, which is no sample
    };

    // The fixtures hold 6400 mono samples of 2 bytes, so 12800 is the true data size and one extra
    // byte is half a frame.
    const Case cases[] {
        { "WAV, both sizes 0", "burst-8k-piped-ffmpeg.wav", "burst.wav", "data", false, 0, 0, 0 },
        { "WAV, both sizes 0xFFFFFFFF and half a frame more", "burst-8k-piped-ffmpeg.wav", "burst.wav", "data", false, 0xffffffff, 0xffffffff, 1 },
        { "WAV, RIFF size 0, data size right", "burst-8k-piped-ffmpeg.wav", "burst.wav", "data", false, 0, 12800, 0 },
        { "AIFF, both sizes 0 and half a frame more", "burst-8k-piped-ffmpeg.aiff", "burst.aiff", "SSND", true, 0, 0, 1 },
        { "AIFF, both sizes 0xFFFFFFFF", "burst-8k-piped-ffmpeg.aiff", "burst.aiff", "SSND", true, 0xffffffff, 0xffffffff, 0 },
    };

    const auto source = ToneAnalysis::makeNoiseBurst (6400);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile (testCase.importedAs);
        const auto output = scratch.getFile ("out.wav");

        auto bytes = loadBytes (getMp3Fixture (testCase.fixture));
        const auto dataChunk = findChunkId (bytes, testCase.dataChunk);
        // Offset 0 belongs to the container's own ID, so a data chunk cannot be there, and a
        // negative offset means that none was found.
        ASSERT_GT (dataChunk, 0);

        // Stores 12800 (0x3200) as 00 32 00 00 for RIFF, which is little-endian, and as 00 00 32
        // 00 for FORM, which is big-endian.
        const auto writeSize = [&] (size_t offset, juce::uint32 size)
        {
            auto* place = static_cast<juce::uint8*> (bytes.getData()) + offset;

            for (int i = 0; i < 4; ++i)
                place[i] = (juce::uint8) (size >> (8 * (testCase.bigEndian ? 3 - i : i)));
        };

        writeSize (4, testCase.containerSize);
        // A chunk's size follows its four-letter ID, hence the 4 added to the position of the ID.
        writeSize ((size_t) dataChunk + 4, testCase.dataSize);
        // extraBytes selects how much of the two-byte literal is appended, so it must not exceed
        // 2.
        bytes.append ("\x7f\x7f", (size_t) testCase.extraBytes);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        // In the pedal's own rate and width the samples pass unchanged, under a header with the true sizes.
        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 8000.0f, 16, 1);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        const auto contents = readWav (output);
        // The cases with half a frame more must also give 6400: the odd byte may neither add a
        // sample nor make the file count as damaged.
        ASSERT_EQ (contents.lengthInSamples, (juce::int64) source.size());

        for (int i = 0; i < (int) source.size(); ++i)
            ASSERT_EQ (contents.audio.getSample (0, i), source[(size_t) i]) << "at sample " << i;
    }
}

// Each fixture converts under an extension of its own in the tests above, so it is the name alone
// that makes it fail here.
TEST (ConverterCodecs, AFileUnderTheExtensionOfAnotherFormatIsNotReadable)
{
    std::vector<std::pair<const char*, const char*>> cases {
        { "burst-8k-alaw.aifc", "burst.wav" },
        { "burst-8k-piped-ffmpeg.wav", "burst.aiff" },
        { "burst-8k-piped-ffmpeg.aiff", "burst.wav" },
        { "burst-44k1-layer2.mp2", "burst.wav" },
    };

#if WAVELIFT_HAS_FFMPEG
    cases.push_back ({ "burst-44k1-wmav2.wma", "burst.m4a" });
    cases.push_back ({ "burst-44k1-alac.m4a", "burst.wma" });
#endif

    for (const auto& [fixture, importedAs] : cases)
    {
        SCOPED_TRACE (juce::String (fixture) + " as " + importedAs);
        ScratchFolder scratch;
        const auto input = scratch.getFile (importedAs);
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (getMp3Fixture (fixture).copyFileTo (input));

        AudioFileConverter converter;
        EXPECT_EQ (converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 16, 2).failure,
                   AudioFileConverter::Failure::inputNotReadable);
        // A refused input must not leave even an empty file at the output path.
        EXPECT_FALSE (output.exists());
    }
}

TEST (ConverterCodecs, ACompandedWavInThePedalsOwnRateAndWidthIsDecodedNotCopied)
{
    // The A-law bytes are 8 bits a sample at 8 kHz, just like an 8-bit pedal's PCM: copied, they would
    // play as loud noise.
    ScratchFolder scratch;
    const auto input = scratch.getFile ("burst.wav");
    const auto output = scratch.getFile ("out.wav");
    ASSERT_TRUE (getMp3Fixture ("burst-8k-alaw.wav").copyFileTo (input));

    AudioFileConverter converter;
    // The rate, width and channel count asked for equal those in the input's header. For PCM that
    // would allow a plain copy, so the decision has to take the coding into account as well.
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 8000.0f, 8, 1);
    ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

    const auto contents = readWav (output);
    ASSERT_EQ (contents.lengthInSamples, 6400);
    // An 8-bit step is 1/128, so silence may be two steps off (0.0156) but not three (0.0234).
    EXPECT_LT (contents.audio.getMagnitude (0, 0, 2000), 0.02f);
    // The limit is 20 dB, not the 30 dB asked of the same fixture at 24 bits, because rounding to
    // 8 bits adds noise of its own.
    EXPECT_GT (measureSnrDb (ToneAnalysis::makeNoiseBurst (6400), contents.audio.getReadPointer (0)), 20.0);
}

TEST (ConverterCodecs, CompandedCodesExpandToTheLinearValuesOfG711)
{
    struct Case
    {
        juce::uint8 code;
        int aLaw;
        int muLaw;
    };

    // The values sox gives the same codes: zero and full scale of each sign, and codes from the middle.
    const Case cases[] {
        { 0xd5, 8, 716 },
        { 0x55, -8, -716 },
        { 0xaa, 32256, 5372 },
        { 0x2a, -32256, -5372 },
        { 0xff, 848, 0 },
        { 0x7f, -848, 0 },
        { 0x80, 5504, 32124 },
        { 0x00, -5504, -32124 },
    };

    // The codes come in pairs that differ only in the top bit, the sign: 0xd5 and 0x55 give 8 and
    // -8 in A-law. A-law has no code for zero, while mu-law has two, 0xff and 0x7f.
    for (const auto& testCase : cases)
    {
        // As a juce::uint8 the code would be printed as a character, not a number.
        SCOPED_TRACE ((int) testCase.code);
        EXPECT_EQ (WavCodingsReader::expandALaw (testCase.code), testCase.aLaw);
        EXPECT_EQ (WavCodingsReader::expandMuLaw (testCase.code), testCase.muLaw);
    }
}

TEST (ConverterCodecs, ACutOffFileOfANewCodingIsDamagedAndLeavesNothing)
{
    // A reader that knows where the stream broke off says it is damaged; libopusfile and an MPEG-4 file cut
    // before its index leave nothing to tell such a file from one of no format.
    std::vector<std::tuple<const char*, const char*, bool>> cases {
        { "burst-8k-mulaw.wav", "burst.wav", true },
        { "burst-8k-float64.wav", "burst.wav", true },
        { "burst-8k-alaw.aifc", "burst.aifc", true },
        { "burst-8k-fl64.aifc", "burst.aifc", true },
        { "burst-44k1-flac.oga", "burst.oga", true },
    };

#if WAVELIFT_HAS_OPUS
    cases.push_back ({ "burst-48k.opus", "burst.opus", false });
#endif

#if WAVELIFT_HAS_FFMPEG
    cases.push_back ({ "burst-44k1-alac.m4a", "burst.m4a", false });
    cases.push_back ({ "burst-44k1-wmav2.wma", "burst.wma", true });
#endif

    for (const auto& [fixture, importedAs, namedDamaged] : cases)
    {
        SCOPED_TRACE (fixture);
        ScratchFolder scratch;
        const auto whole = getMp3Fixture (fixture);
        const auto input = scratch.getFile (importedAs);
        const auto output = scratch.getFile ("out.wav");
        // Two thirds keeps the start of the file, so a header can still promise more audio than
        // follows. Multiplying before dividing loses less to integer rounding.
        ASSERT_TRUE (writeTruncatedCopy (whole, input, whole.getSize() * 2 / 3));

        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 16, 2);
        EXPECT_FALSE (outcome.wasOk());
        // inputDamaged passes in each case, and inputNotReadable only where namedDamaged is false.
        // A reader that learns to recognise such a cut therefore still passes.
        EXPECT_TRUE (outcome.failure == AudioFileConverter::Failure::inputDamaged
                     || (outcome.failure == AudioFileConverter::Failure::inputNotReadable && ! namedDamaged))
            << outcome.reason;
        EXPECT_FALSE (output.exists());
    }
}

TEST (ConverterCodecs, PcmThatLeavesPartOfItsContainersUnusedIsReadByBlockAlignAndValidBits)
{
    struct Case
    {
        const char* description;
        int numChannels;
        PcmWavShape shape;
    };

    // The last case differs from the one before it only in its set unused bits, yet expects the
    // same samples, so the reader has to ignore those bits.
    const Case cases[] {
        { "12 bits in 16, plain, mono", 1, { 44100.0, 16, 12, false, 0, false } },
        { "12 bits in 16, plain, stereo", 2, { 44100.0, 16, 12, false, 0, false } },
        { "20 bits in 24, plain, stereo", 2, { 44100.0, 24, 20, false, 0, false } },
        { "12 bits in 16, extensible, stereo", 2, { 44100.0, 16, 12, true, 3, false } },
        { "20 bits in 24, extensible, stereo", 2, { 44100.0, 24, 20, true, 3, false } },
        { "20 bits in 24, extensible, with the unused bits set", 2, { 44100.0, 24, 20, true, 3, true } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");

        // A second of sine, which a pedal of the container's size and the same rate gets sample for sample.
        const auto tone = makeTone (440.0, 44100.0, testCase.numChannels, 44100, 0.9);
        ASSERT_TRUE (writePcmWav (input, testCase.shape, tone));

        AudioFileConverter converter;
        std::unique_ptr<juce::AudioFormatReader> reader (converter.getFormatManager().createReaderFor (input));
        ASSERT_NE (reader, nullptr);
        // The reader must report the 12 or 20 valid bits, not the 16 or 24 of the container.
        EXPECT_EQ (reader->bitsPerSample, (unsigned int) testCase.shape.validBits);
        reader.reset();

        // With the container's width as the pedal's, the valid bits fit whole and the output adds
        // no rounding.
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, testCase.shape.containerBits, testCase.numChannels);
        ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

        const auto contents = readWav (output);
        ASSERT_EQ (contents.lengthInSamples, 44100);
        ASSERT_EQ (contents.numChannels, testCase.numChannels);

        // One step of the valid bits where full scale is 1.0: 2^-11, or 1/2048, for 12 bits and
        // 2^-19 for 20 bits.
        const auto step = std::ldexp (1.0, 1 - testCase.shape.validBits);

        // The expected value is the tone rounded to the nearest step: at 12 bits, 0.3 * 2048 =
        // 614.4 becomes 614, and 614 / 2048 = 0.2998046875. A sample scaled by the container's
        // width, or one step off, fails.
        for (int channel = 0; channel < testCase.numChannels; ++channel)
            for (int i = 0; i < 44100; ++i)
                ASSERT_EQ (contents.audio.getSample (channel, i), (float) (std::round (tone.getSample (channel, i) / step) * step)) << "channel " << channel << ", sample " << i;
    }
}
