/*
 * Checks how audio conversion reports failure: which reason a broken input or an unwritable output
 * yields, and that no partial output is left behind. The tests build their inputs in a
 * ScratchFolder, from a generated signal or by cutting, joining or patching the bytes of a good
 * file, and compare the converter's outcome with the expected one. FileSizeLimit stands in for a
 * full disk and acts on the whole process, so inputs are written before it is set and results are
 * checked after it is lifted. The last test sends the same conversion through PhraseTransfer and
 * also compares the finished bytes.
 */
#include "ConverterTestFiles.h"
#include "audio/AudioFileConverter.h"
#include "transfer/PhraseTransfer.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace
{
using Failure = AudioFileConverter::Failure;

/** Lets this process write files of at most the given size, as a full disk would, for as long as it
    lives. A write beyond it fails with EFBIG instead of raising SIGXFSZ. */
class FileSizeLimit final
{
public:
    // Takes effect at once for every file the process writes, not just the converter's, so an
    // instance should live no longer than the conversion under test. The constructor reports
    // nothing itself; ask wasApplied() afterwards.
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        // The signal is ignored before the limit is lowered. Under its default action the first
        // write past the limit would end the test process instead of handing the converter an
        // error.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        auto limit = previousLimit;
        // Only the soft limit is lowered. A process without privileges cannot raise a hard limit
        // again, so lowering that one too would make the destructor's restore fail.
        limit.rlim_cur = maxBytes;
        // The system refuses a soft limit above the hard one; the flag is then false and the old
        // limit stays in force.
        applied = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    // The limit goes back up before the signal's earlier handling returns, so no write can meet
    // the low limit while the signal is able to end the process.
    ~FileSizeLimit()
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
    }

    // To be asserted before the conversion: without the limit the conversion would have room to
    // finish, and the failure checks after it would point at the wrong cause.
    bool wasApplied() const noexcept { return applied; }

private:
    // Soft and hard limit as found at construction, kept so that the destructor can put both back.
    rlimit previousLimit {};
    void (*previousHandler) (int) = nullptr;
    bool applied = false;
};

// Converts to 48 kHz, 16-bit stereo with no cap on the output's size. Each call has its own
// converter, so no state held in one can pass from one conversion to the next. A 48 kHz 16-bit
// stereo WAV already has the target format, while a 44.1 kHz one has to be resampled.
AudioFileConverter::Outcome convertToPedalFormat (const juce::File& input, const juce::File& output, const LoopShaping& shaping = {})
{
    AudioFileConverter converter;
    return converter.convert (input.getFullPathName(), output.getFullPathName(), 48000.0f, 16, 2, AudioFileConverter::noSizeLimit, shaping);
}
} // namespace

//==============================================================================
TEST (ConverterFailure, AnInputCutShortIsDamagedAndLeavesNoOutput)
{
    struct Case
    {
        const char* description;
        const char* fileName;
        std::function<bool (const juce::File&)> writeWhole;
        // Share of the whole file's bytes to keep. A negative value is a marker rather than a
        // share: only the last byte is dropped.
        double keptFraction;
    };

    // WAV, FLAC and Ogg Vorbis are cut both deeply and by a single byte. The one-byte cut is the
    // harder one to notice, since nearly the whole signal can still be decoded.
    const std::vector<Case> cases {
        { "a WAV to copy", "in.wav", [] (const juce::File& f)
          {
              return writeTestWav (f, { 48000.0, 2, 16, 48000 });
          },
          0.5 },
        { "a WAV to copy, short by one byte", "in.wav", [] (const juce::File& f)
          {
              return writeTestWav (f, { 48000.0, 2, 16, 48000 });
          },
          -1.0 },
        { "a WAV to resample", "in.wav", [] (const juce::File& f)
          {
              return writeTestWav (f, { 44100.0, 2, 16, 44100 });
          },
          0.5 },
        { "a WAV to resample, short by one byte", "in.wav", [] (const juce::File& f)
          {
              return writeTestWav (f, { 44100.0, 2, 16, 44100 });
          },
          -1.0 },
        { "an AIFF", "in.aiff", [] (const juce::File& f)
          {
              juce::AiffAudioFormat aiff;
              return writeTestSignal (f, aiff, { 44100.0, 2, 16, 44100 });
          },
          0.5 },
        { "an MP3", "in.mp3", [] (const juce::File& f)
          {
              return getMp3Fixture().copyFileTo (f);
          },
          0.5 },
        { "an MPEG-2 MP3", "in.mp3", [] (const juce::File& f)
          {
              return getMp3Fixture ("tone-22k05-mpeg2.mp3").copyFileTo (f);
          },
          0.5 },
        { "a FLAC cut to its first fifth", "in.flac", [] (const juce::File& f)
          {
              juce::FlacAudioFormat flac;
              // 441000 frames at 44.1 kHz are ten seconds, against one second in the one-byte
              // case, so the fifth that is kept still holds a long stretch of stream before the
              // break.
              return writeTestSignal (f, flac, { 44100.0, 2, 16, 441000 });
          },
          0.2 },
        { "a FLAC short by one byte", "in.flac", [] (const juce::File& f)
          {
              juce::FlacAudioFormat flac;
              return writeTestSignal (f, flac, { 44100.0, 2, 16, 44100 });
          },
          -1.0 },
        { "an Ogg Vorbis cut to its first fifth", "in.ogg", [] (const juce::File& f)
          {
              juce::OggVorbisAudioFormat ogg;
              return writeTestSignal (f, ogg, { 44100.0, 2, 16, 441000 }, {}, 4);
          },
          0.2 },
        { "an Ogg Vorbis short by one byte", "in.ogg", [] (const juce::File& f)
          {
              juce::OggVorbisAudioFormat ogg;
              return writeTestSignal (f, ogg, { 44100.0, 2, 16, 44100 }, {}, 4);
          },
          -1.0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        // The prefix goes in front, so the whole file keeps the extension of the cut one:
        // whole-in.flac beside in.flac. A difference in outcome then cannot come from the
        // extension.
        const auto whole = scratch.getFile (juce::String ("whole-") + testCase.fileName);
        const auto cut = scratch.getFile (testCase.fileName);
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (testCase.writeWhole (whole));

        // A file of 1001 bytes keeps 1000 with the negative marker, and 500 with a fraction of
        // 0.5, because the cast drops the rest of 500.5.
        const auto keptBytes = testCase.keptFraction < 0 ? whole.getSize() - 1 : (juce::int64) ((double) whole.getSize() * testCase.keptFraction);
        ASSERT_TRUE (writeTruncatedCopy (whole, cut, keptBytes));

        // The uncut file has to convert, otherwise refusing the cut one would prove nothing about
        // the cut. This success also leaves a file at the output path, so the last check below
        // shows that a failed conversion does not leave an earlier result standing there either.
        EXPECT_TRUE (convertToPedalFormat (whole, output).wasOk());

        const auto outcome = convertToPedalFormat (cut, output);
        EXPECT_EQ (outcome.failure, Failure::inputDamaged) << outcome.reason;
        EXPECT_FALSE (output.exists());
    }
}

// Separates two kinds of emptiness. A file that is complete but declares no frames has nothing
// wrong with it and is only too short, whereas an Ogg Vorbis stream without audio is expected to
// count as damaged.
TEST (ConverterFailure, AWholeFileOfNoFramesIsTooShortAndAnOggWithoutAudioIsDamaged)
{
    struct Case
    {
        const char* description;
        const char* fileName;
        std::function<bool (const juce::File&)> write;
        Failure expected;
    };

    const std::vector<Case> cases {
        { "a WAV of no samples in the pedal's format", "in.wav", [] (const juce::File& f)
          {
              return writeTestWav (f, { 48000.0, 2, 16, 0 });
          },
          Failure::inputTooShort },
        { "a WAV of no samples to resample", "in.wav", [] (const juce::File& f)
          {
              return writeTestWav (f, { 44100.0, 2, 16, 0 });
          },
          Failure::inputTooShort },
        { "a FLAC of no samples", "in.flac", [] (const juce::File& f)
          {
              juce::FlacAudioFormat flac;
              return writeTestSignal (f, flac, { 44100.0, 2, 16, 0 });
          },
          Failure::inputTooShort },
        { "an A-law AIFF-C of no samples", "in.aifc", [] (const juce::File& f)
          {
              // The fixture's header alone, its frame count and sound data size saying nothing follows.
              juce::MemoryBlock bytes;
              getMp3Fixture ("burst-8k-alaw.aifc").loadFileAsData (bytes);
              const auto sound = findChunkId (bytes, "SSND");
              const auto common = findChunkId (bytes, "COMM");
              // Keeps the first 16 bytes of SSND, which are its name, size, offset and block size
              // at four bytes each, and drops the sound behind them. COMM has to lie before SSND
              // for this to work, as whatever follows is cut away.
              bytes.setSize ((size_t) sound + 16);
              auto* header = static_cast<juce::uint8*> (bytes.getData());
              // The frame count starts 10 bytes into COMM, after the name (4), the chunk size (4)
              // and the channel count (2), and is 4 bytes long.
              std::fill (header + common + 10, header + common + 14, 0);
              // AIFF sizes are big-endian, so these bytes are the number 8: the offset and block
              // size fields count towards the chunk even when no sound follows. The length is
              // given explicitly because a string copy would stop at the first zero byte.
              std::copy_n ("\0\0\0\x08", 4, header + sound + 4);
              return sound > 0 && common > 0 && f.replaceWithData (bytes.getData(), bytes.getSize());
          },
          Failure::inputTooShort },
        { "an Ogg Vorbis of no samples", "in.ogg", [] (const juce::File& f)
          {
              juce::OggVorbisAudioFormat ogg;
              return writeTestSignal (f, ogg, { 44100.0, 2, 16, 0 }, {}, 4);
          },
          Failure::inputDamaged },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile (testCase.fileName);
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (testCase.write (input));

        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 16, 2);
        EXPECT_EQ (outcome.failure, testCase.expected) << outcome.reason;
        EXPECT_FALSE (output.exists());
    }
}

TEST (ConverterFailure, AWholeInputShorterThanOnePedalSampleIsTooShortNotDamaged)
{
    // One sample at 96 kHz lasts less than one at 44.1 kHz; three give the truncated single one.
    struct Case
    {
        int numSamples;
        Failure failure;
    };

    for (const auto& testCase : { Case { 1, Failure::inputTooShort }, Case { 3, Failure::none } })
    {
        SCOPED_TRACE (testCase.numSamples);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("click.wav");
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeTestWav (input, { 96000.0, 2, 16, testCase.numSamples }));

        AudioFileConverter converter;
        const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 44100.0f, 16, 2);
        EXPECT_EQ (outcome.failure, testCase.failure) << outcome.reason;
        EXPECT_EQ (output.exists(), testCase.failure == Failure::none);
    }
}

TEST (ConverterFailure, AnMp3WithoutATagIsMeasuredByItsFrames)
{
    // Without a frame-count tag the length comes from counting the frames: every one of them, and
    // nothing more, is decoded.
    ScratchFolder scratch;
    const auto input = scratch.getFile ("untagged.mp3");
    const auto output = scratch.getFile ("out.wav");
    ASSERT_TRUE (getMp3Fixture ("two-tones-44k1-untagged.mp3").copyFileTo (input));

    const auto outcome = convertToPedalFormat (input, output);
    ASSERT_TRUE (outcome.wasOk()) << outcome.reason;

    // 384 frames of 1152 samples at 44.1 kHz, the encoder's delay and padding included.
    const auto contents = readWav (output);
    // 384 * 1152 = 442368 samples, and 442368 * 48000 / 44100 = 481488.98. The fraction is
    // dropped, not rounded, so a result of 481489 would be wrong here.
    EXPECT_EQ (contents.lengthInSamples, 481488);
    // The window starts nine seconds in, about one second before the end, so frames late in the
    // stream must have been decoded at the right place and pitch. It lasts a tenth of a second, in
    // which 440 Hz rises through zero 44 times and 660 Hz 66 times.
    EXPECT_NEAR (countRisingZeroCrossings (contents.audio, 0, 432000, 4800), 44, 1);
    EXPECT_NEAR (countRisingZeroCrossings (contents.audio, 1, 432000, 4800), 66, 1);
}

TEST (ConverterFailure, AnMp3WhoseRateChangesMidStreamIsRefusedQuietly)
{
    // Two streams back to back, 44.1 kHz then 22.05 kHz: not one phrase. The refusal is the converter's
    // to report; nothing is printed on the terminal of the command line that runs it.
    ScratchFolder scratch;
    const auto input = scratch.getFile ("joined.mp3");
    const auto output = scratch.getFile ("out.wav");
    juce::MemoryBlock joined;
    ASSERT_TRUE (getMp3Fixture ("two-tones-44k1-untagged.mp3").loadFileAsData (joined));
    juce::MemoryBlock second;
    ASSERT_TRUE (getMp3Fixture ("tone-22k05-mpeg2.mp3").loadFileAsData (second));
    // Appending the bytes is enough to join the streams, since MP3 frames each carry a header with
    // their own rate. The new rate therefore shows up only at the seam, after the 44.1 kHz frames.
    joined.append (second.getData(), second.getSize());
    ASSERT_TRUE (input.replaceWithData (joined.getData(), joined.getSize()));

    // Only the conversion runs while stderr is captured. Fetching the text ends the capture, and
    // that comes before the checks so that later messages reach the terminal again.
    testing::internal::CaptureStderr();
    const auto outcome = convertToPedalFormat (input, output);
    const auto printed = testing::internal::GetCapturedStderr();

    EXPECT_EQ (outcome.failure, Failure::inputDamaged) << outcome.reason;
    EXPECT_FALSE (output.exists());
    EXPECT_EQ (printed, "");
}

// The same patched file is refused for two different reasons, depending on the target rate: first
// for its claimed length alone, then for the samples that turn out not to be there.
TEST (ConverterFailure, AHeaderThatPromisesFourGigabytesIsRefusedWithoutWritingThem)
{
    ScratchFolder scratch;
    const auto input = scratch.getFile ("endless.wav");
    const auto output = scratch.getFile ("out.wav");
    ASSERT_TRUE (writeTestWav (input, { 8000.0, 2, 16, 8000 }));

    // The size field of the data chunk, which JUCE's writer puts last in the header, now claims nearly
    // 4 GB: a billion frames, 37 hours at 8 kHz.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (input.loadFileAsData (bytes));
    const auto dataChunk = findChunkId (bytes, "data");
    ASSERT_GT (dataChunk, 0);
    // 0xfffffff0 is 4294967280 bytes, which at 4 bytes a frame makes 1073741820 frames. WAV sizes
    // are little-endian, hence the swap on a big-endian host.
    const auto claimedSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0xfffffff0);
    // The size field follows the chunk's four-letter name. Only the claim changes; the file still
    // holds its 8000 frames, one second of sound.
    bytes.copyFrom (&claimedSize, dataChunk + 4, sizeof (claimedSize));
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    // At 48 kHz that is more samples than an int counts.
    EXPECT_EQ (convertToPedalFormat (input, output).failure, Failure::inputUnusable);

    // At its own rate the count fits, and the missing samples are noticed long before 4 GB of silence
    // could be written.
    AudioFileConverter converter;
    // 1073741820 frames lie below the int maximum of 2147483647, while 48 kHz needs six times as
    // many, about 6.4 billion. This run therefore gets past the refusal above and has to find the
    // shortfall in the data.
    const auto outcome = converter.convert (input.getFullPathName(), output.getFullPathName(), 8000.0f, 8, 2);
    EXPECT_EQ (outcome.failure, Failure::inputDamaged) << outcome.reason;
    EXPECT_FALSE (output.exists());
}

TEST (ConverterFailure, AnOutputThatCannotBeOpenedIsAWriteFailure)
{
    ScratchFolder scratch;
    // A path below a regular file cannot be opened, whoever runs the test. A folder made read-only
    // would not stop a privileged user.
    const auto blocker = scratch.getFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));
    const auto output = blocker.getChildFile ("out.wav");

    struct Case
    {
        const char* description;
        TestSignal signal;
    };

    // One signal already has the target format and the other needs resampling, so both routes to
    // the output are tried. Each lasts a tenth of a second.
    for (const auto& testCase : { Case { "copy", { 48000.0, 2, 16, 4800 } }, Case { "resample", { 44100.0, 2, 16, 4410 } } })
    {
        SCOPED_TRACE (testCase.description);
        const auto input = scratch.getFile ("in.wav");
        ASSERT_TRUE (writeTestWav (input, testCase.signal));

        const auto outcome = convertToPedalFormat (input, output);
        EXPECT_EQ (outcome.failure, Failure::outputNotWritable) << outcome.reason;
        EXPECT_TRUE (outcome.isWriteFailure());
    }
}

TEST (ConverterFailure, AFullDiskIsAWriteFailureAndLeavesNoOutput)
{
    struct Case
    {
        const char* description;
        TestSignal signal;
        // Largest file size, in bytes, allowed during the conversion. The header counts towards it
        // as well as the audio.
        rlim_t maxFileBytes;
        LoopShaping shaping = {};
    };

    LoopShaping crossfade;
    crossfade.crossfadeMilliseconds = 10.0;

    // Two seconds of 48 kHz 16-bit stereo take 384000 bytes; the limits cut the output off in the middle
    // of the audio, and right at its end where only the last buffered bytes and the header remain. The
    // shaping's scratch file of 32-bit floats (768000 bytes) is cut off before the output is begun.
    const std::vector<Case> cases {
        { "copy", { 48000.0, 2, 16, 96000 }, 200000 },
        { "copy, at the last bytes", { 48000.0, 2, 16, 96000 }, 384000 },
        { "resample", { 44100.0, 2, 16, 88200 }, 200000 },
        { "resample, at the last bytes", { 44100.0, 2, 16, 88200 }, 384000 },
        { "shaped, in its scratch file", { 44100.0, 2, 16, 88200 }, 700000, crossfade },
    };

    // 88200 frames at 44.1 kHz become 96000 at 48 kHz, so the resampled cases reach the same
    // 384000 bytes of audio as the copied ones. A limit of 384000 has room for that audio but not
    // for the header too. A limit of 700000 would hold the finished output, so in the shaped case
    // only the 768000-byte scratch file can run into it.
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto output = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeTestWav (input, testCase.signal));

        AudioFileConverter::Outcome outcome;

        {
            // The inner scope lifts the limit as soon as the conversion returns, which is why the
            // outcome is declared outside it.
            FileSizeLimit limit (testCase.maxFileBytes);
            ASSERT_TRUE (limit.wasApplied());
            outcome = convertToPedalFormat (input, output, testCase.shaping);
        }

        EXPECT_EQ (outcome.failure, Failure::outputNotWritable) << outcome.reason;
        EXPECT_FALSE (output.exists());
        // Hidden files are counted too, so a scratch file left behind would show up as a second
        // one.
        EXPECT_EQ (scratch.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "only the input may be left";

        // With the limit gone the same input converts, which shows that the limit caused the
        // failure and that the failed attempt left nothing in the way.
        EXPECT_TRUE (convertToPedalFormat (input, output, testCase.shaping).wasOk());
    }
}

TEST (ConverterFailure, AConversionBesideItsDestinationWritesTheSameBytesAndAFullDiskLeavesTheDestinationAsItWas)
{
    struct Case
    {
        const char* description;
        TestSignal signal;
        // Appended once the WAV is complete, so its header does not count these bytes and the
        // audio before them stays intact.
        const char* junkAfterTheData;
    };

    // A sound WAV in the pedal's format is copied, one with junk after its data gets a clean header before
    // its frames, anything else is decoded; each is cut off by the limit halfway through its audio.
    const std::vector<Case> cases {
        { "copy", { 48000.0, 2, 16, 96000 }, "" },
        { "frames behind a clean header", { 48000.0, 2, 16, 96000 }, "garbage" },
        { "resample", { 44100.0, 2, 16, 88200 }, "" },
    };

    // Has to match the target that convertToPedalFormat uses, or the byte comparison at the end
    // could not hold.
    WavInfo format;
    format.sampleRate = 48000;
    format.bitsPerSample = 16;
    format.numChannels = 2;

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.description);
        ScratchFolder scratch;
        const auto input = scratch.getFile ("in.wav");
        const auto expected = scratch.getFile ("expected.wav");
        const auto destination = scratch.getFile ("out.wav");
        ASSERT_TRUE (writeTestWav (input, testCase.signal));
        ASSERT_TRUE (input.appendText (testCase.junkAfterTheData));
        ASSERT_TRUE (convertToPedalFormat (input, expected).wasOk());
        // Something must already be at the destination, otherwise its survival could not be
        // observed.
        ASSERT_TRUE (destination.replaceWithText ("the file that was there"));

        // The same call runs twice, under the limit and then without it, so the limit is the only
        // difference between failure and success. The replace setting is needed for the second
        // run, which has to overwrite the text at the destination.
        const auto convert = [&]
        {
            return PhraseTransfer::convertToFile (input, destination, format, AudioFileConverter::noSizeLimit, {}, "converter-failure-test", PendingDestinationFile::ExistingFile::replace);
        };

        TransferOutcome outcome;

        {
            FileSizeLimit limit (200000);
            ASSERT_TRUE (limit.wasApplied());
            outcome = convert();
        }

        EXPECT_EQ (outcome.failedStep, TransferOutcome::Step::write) << outcome.detail;
        // The message has to name the destination that was asked for, not merely some file written
        // on the way to it.
        EXPECT_TRUE (outcome.detail.contains (destination.getFullPathName())) << outcome.detail;
        EXPECT_EQ (destination.loadFileAsString(), "the file that was there");
        // The three are the input, the expected result and the untouched destination.
        EXPECT_EQ (scratch.getFolder().getNumberOfChildFiles (juce::File::findFiles), 3) << "no hidden file is left";

        outcome = convert();
        ASSERT_TRUE (outcome.succeeded()) << outcome.detail;
        // Whole files are compared, header included, so the route through PhraseTransfer may not
        // differ from the direct conversion in a single byte.
        EXPECT_TRUE (destination.hasIdenticalContentTo (expected));
    }
}
