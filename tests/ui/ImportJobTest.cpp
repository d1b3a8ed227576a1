/*
 * Runs whole imports into slot 0 of a virtual pedal through the program's own window, and checks
 * what the user sees, what the pedal received and which files are left. A test connects the
 * window, arranges the pedal's faults or format, starts the import and pumps the message loop
 * until the job has ended. The pedal's record is emptied once the window is connected, so its
 * counts belong to the import alone. Successful imports are judged by the slot's new content, and
 * refused or broken ones by their message box and by the old phrase still being in the slot. The
 * parameterised suites build on the same fixture and vary the source, the pedal's format or the
 * fault.
 */
#include "AudioFixtures.h"
#include "UiTestFixture.h"

#include "transfer/TemporaryPhraseFile.h"

namespace
{
// Shared ground for the import suites. connectToPedal comes first in a test, because it sets the
// pedal pointer that the checks use; faults and later format changes go between it and the start
// of the import.
class ImportJobTest : public UiTestFixture
{
protected:
    /** A connected window on one pedal with this format; slot 0 holds an old phrase. */
    TestMainComponent& connectToPedal (const PedalWavInfo& info = {})
    {
        pedal = &addPedal (info);
        // The slot is filled before the window connects, so a refused or broken import has
        // something to destroy and the tests can tell that it did not.
        pedal->setSlot (0, oldPhrase);
        auto& component = createConnectedWindow();
        // Connecting the window talks to the pedal too. Without this, a check such as "opens is 0"
        // would count that traffic as the import's.
        pedal->clearRecord();
        // Texts shown while connecting are not steps of an import, and would fail the check of
        // their order.
        component.forgetShownTexts();
        return component;
    }

    /** A file already in the pedal's default format (44100 Hz, 16 bits, stereo), so it is sent as it is. */
    juce::File writeFileInPedalFormat (const juce::String& name, size_t totalBytes = 10000)
    {
        const auto file = getTestFolder().getChildFile (name);
        // The total includes the 44-byte header: 10000 bytes leave 9956 of audio, which is 2489
        // whole frames of 4 bytes. Another size must also leave a multiple of 4 after the header.
        writeFileBytes (file, AudioFixtures::makeWavBytes (44100, 2, 16, totalBytes));
        return file;
    }

    /** The decoded copies the imports left in the private folder; the test environment gives this
        process a folder of its own, so another program's imports never show up here. */
    static juce::Array<juce::File> getDecodedFiles()
    {
        juce::File folder;
        EXPECT_TRUE (getPrivatePhraseFolder (folder).wasOk());
        // Guards the emptiness checks: in any other folder, files from elsewhere could fail them,
        // or the import's own leftovers could go unseen.
        EXPECT_TRUE (folder.getFullPathName().contains ("wavelift-ui-cache-")) << folder.getFullPathName();
        return folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    }

    /** Runs an import the way a confirmed command does and waits for its end. */
    void importAndWait (TestMainComponent& component, const juce::File& source)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // later checks still run and may report failures that follow from this one.
        ASSERT_TRUE (component.startImport (0, source));
        ASSERT_TRUE (waitForJobToEnd());
        // The job's last status and progress may still wait for the window's next poll when its
        // thread has ended; this gives the window time to show them.
        pumpFor (100);
    }

    /** The box the import ends with, and the status it leaves. */
    void expectFailure (TestMainComponent& component, const juce::String& title, const juce::String& message)
    {
        // The box is waited for before the status is looked at, and an absent one ends the helper
        // here, since its title and message could not be read.
        const auto box = waitForMessageBox();
        ASSERT_TRUE (box.has_value()) << "expected the box " << title;
        EXPECT_EQ (box->title, title);
        EXPECT_EQ (box->message, message);
        EXPECT_TRUE (pumpUntil ([&]
                                {
                                    return component.getStatusText() == "Import Error";
                                }));
        // One failure gives one box: a second one still open here fails the test.
        EXPECT_EQ (getOpenMessageBoxes().size(), 0u);
    }

    // Null until connectToPedal has run. The fixture only points at the pedal and never deletes
    // it.
    VirtualPedal* pedal = nullptr;
    // 300 bytes, a size that none of the files sent here has, so a slot that was overwritten
    // cannot compare equal by chance.
    const std::vector<std::uint8_t> oldPhrase = makePhraseBytes (300, 7);
};

//==============================================================================
TEST_F (ImportJobTest, SendsTheFileInBlocksAndReportsEveryStep)
{
    auto& component = connectToPedal();
    const auto source = writeFileInPedalFormat ("take.wav");
    const auto sourceBytes = readFileBytes (source);

    // Slow enough that every step and every block stays on screen for several polls.
    PedalReplyFault slowHandshake;
    // Holds back the reply to the device information command, which keeps "Getting device info" on
    // screen long enough to be required below.
    slowHandshake.delayMs = 300;
    pedal->setReplyFault (PedalCommandKind::devInfo, slowHandshake);
    PedalDataPhaseFault slowBlocks;
    // The file goes out in three blocks, so the data phase lasts about 600 ms and the progress can
    // be seen between blocks.
    slowBlocks.delayPerBlockMs = 200;
    pedal->setDataPhaseFault (PedalDataDirection::fromHost, slowBlocks);

    // Watching starts before the import does, or the first steps could be posted and taken before
    // anyone looked.
    component.startWatchingPostedStatus();
    importAndWait (component, source);
    const auto posted = component.stopWatchingPostedStatus();

    // Status and buttons are waited for together, because the window may update them in different
    // turns of the message loop.
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Import successful" && component.areCommandButtonsEnabled();
                            }));
    EXPECT_TRUE (getOpenMessageBoxes().empty());

    const auto record = pedal->getRecord (true);
    // ASSERT rather than EXPECT, because the next line takes the first element and an empty list
    // has none.
    ASSERT_EQ (record.sendPhases.size(), 1u);
    const auto& sent = record.sendPhases[0];
    EXPECT_EQ (sent.recordIndex, 0u);
    EXPECT_EQ (sent.announcedLength, 10000u);
    // 10000 bytes in blocks of 4096: two full blocks make 8192, and the last one carries the
    // remaining 1808 without padding.
    EXPECT_EQ (sent.transferSizes, std::vector<int> ({ 4096, 4096, 1808 }));
    EXPECT_TRUE (sent.complete);
    // The source already has the pedal's format, so the header and the audio must arrive byte for
    // byte; a needless conversion would show up here.
    EXPECT_EQ (sent.data, sourceBytes);
    EXPECT_EQ (pedal->getSlot (0), sourceBytes);

    EXPECT_EQ (component.getProgressText(), "100.000000");
    expectProgressOfThreeBlocks (component.getShownProgressTexts());

    // The steps come in this order. A step is posted until the next poll takes it and shown until the
    // next step replaces it: the short ones may pass unseen, the two slowed down here stay on screen.
    const juce::StringArray steps { "Importing", "Getting device info", "Decoding input file", "Importing to device", "Import successful" };
    // The shown texts are what the label displayed, the posted ones what the job handed over.
    // Either list may miss a short step, so both are held to the same order.
    const auto shown = component.getShownStatusTexts();

    for (const auto* texts : { &posted, &shown })
    {
        const auto asText = texts->joinIntoString (", ");
        // Starts below the first index so that "Importing", index 0, passes. A text outside the
        // list gives -1 and can never be greater, so unknown texts fail as well.
        int lastStep = -1;

        for (const auto& text : *texts)
        {
            const auto step = steps.indexOf (text);
            // Strictly greater allows gaps but neither repeats nor steps back: 0, 2, 4 passes,
            // while 2 followed by 1 or by another 2 fails.
            EXPECT_GT (step, lastStep) << "out of order: " << asText;
            lastStep = step;
        }

        // An empty list would pass the loop without a single check, and has no last text to
        // compare.
        ASSERT_FALSE (texts->isEmpty());
        EXPECT_EQ ((*texts)[texts->size() - 1], "Import successful") << asText;
    }

    EXPECT_TRUE (shown.contains ("Getting device info")) << shown.joinIntoString (", ");
    EXPECT_TRUE (shown.contains ("Importing to device")) << shown.joinIntoString (", ");

    // The decoded copy goes, the user's own file stays.
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_EQ (readFileBytes (source), sourceBytes);
}

//==============================================================================
struct ConversionCase
{
    const char* name;
    const char* extension;
    // The rate, channels and bits describe the sine to be written. The MP3 case leaves them at 0
    // because its file already exists, so code that serves all cases must not divide by them.
    double sampleRate;
    int numChannels;
    int bitsPerSample;

    // GoogleTest finds this function through the argument's type and prints the case's name in its
    // messages instead of the struct's raw bytes.
    friend void PrintTo (const ConversionCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

// Joins the import fixture with a case parameter, so that one test body covers each source format.
class ImportConversionTest : public ImportJobTest,
                             public ::testing::WithParamInterface<ConversionCase>
{
protected:
    bool isMp3() const { return juce::String (GetParam().extension) == ".mp3"; }

    /** Half a second of sine in the case's format; the MP3 is the converter tests' fixture. */
    juce::File makeSource()
    {
        const auto& param = GetParam();

        // JUCE cannot write MP3; the converter's tests keep an encoded file in the source tree.
        if (isMp3())
        {
            const auto fixture = juce::File (WAVELIFT_UNIT_TEST_DATA_DIR).getChildFile ("two-tones-44k1-stereo.mp3");
            // An empty File stands for a missing fixture. The test skips the MP3 case on it,
            // whereas for the other cases an empty File means that writing failed, and fails the
            // test.
            return fixture.existsAsFile() ? fixture : juce::File();
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // The manager owns the format it returns, so it has to stay alive until the sine has been
        // written.
        auto* format = formats.findFormatForFileExtension (param.extension);

        if (format == nullptr)
            return {};

        const auto file = getTestFolder().getChildFile (juce::String ("source") + param.extension);
        // Half the rate is half a second: 44100 Hz gives 22050 samples and 22050 Hz gives 11025.
        const auto numSamples = (int) (param.sampleRate / 2);
        const auto written = AudioFixtures::writeSine (file, *format, param.sampleRate, param.numChannels, param.bitsPerSample, numSamples);
        return written ? file : juce::File();
    }
};

TEST_P (ImportConversionTest, PutsAWavInThePedalsFormatIntoTheSlot)
{
    PedalWavInfo pedalFormat;
    // Differs from the rates of the generated sources, 44100 and 22050, so these cases have to be
    // resampled and a copy passed through unchanged would fail.
    pedalFormat.sampleRate = 48000;
    pedalFormat.bitsPerSample = 16;
    pedalFormat.numChannels = 2;
    auto& component = connectToPedal (pedalFormat);

    const auto source = makeSource();

    if (isMp3() && source == juce::File())
        GTEST_SKIP() << "no MP3 fixture under " << WAVELIFT_UNIT_TEST_DATA_DIR;

    ASSERT_TRUE (source.existsAsFile());
    // The length and rate come from the file itself, not from the case, whose values are 0 for the
    // MP3.
    const auto sourceShape = AudioFixtures::readShape (source);
    ASSERT_TRUE (sourceShape.has_value());
    const auto sourceBytes = readFileBytes (source);

    importAndWait (component, source);
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Import successful";
                            }));
    EXPECT_TRUE (getOpenMessageBoxes().empty());

    const auto slot = pedal->getSlot (0);
    // The slot is an optional; the test must stop here if it is empty, before the value is
    // dereferenced.
    ASSERT_TRUE (slot.has_value());
    const auto shape = AudioFixtures::readWavShape (*slot);
    ASSERT_TRUE (shape.has_value()) << "the pedal got something that is not a WAV file";
    EXPECT_EQ (shape->sampleRate, 48000.0);
    EXPECT_EQ (shape->numChannels, 2);
    EXPECT_EQ (shape->bitsPerSample, 16);

    // The duration must survive the new rate: 22050 samples at 44100 Hz become 22050 * 48000 /
    // 44100 = 24000, and 11025 at 22050 Hz also become 24000. Multiplying first matters, as the
    // integer division 48000 / 44100 alone would give 1.
    EXPECT_EQ (shape->lengthInSamples, sourceShape->lengthInSamples * 48000 / (juce::int64) sourceShape->sampleRate);

    // The MP3 is imported straight from the source tree, so a change to it here would spoil the
    // fixture for the converter's tests too.
    EXPECT_EQ (readFileBytes (source), sourceBytes);
    EXPECT_TRUE (getDecodedFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Formats,
                          ImportConversionTest,
                          ::testing::Values (ConversionCase { "Flac", ".flac", 44100.0, 1, 16 },
                                             ConversionCase { "Wav", ".wav", 22050.0, 2, 24 },
                                             ConversionCase { "Mp3", ".mp3", 0, 0, 0 }),
                          [] (const auto& info)
                          {
                              // The name becomes part of the test's full name, where GoogleTest
                              // accepts only letters, digits and underscores and wants each one to
                              // be unique within the suite.
                              return std::string (info.param.name);
                          });

//==============================================================================
struct TransferFailureCase
{
    const char* name;
    PedalDataPhaseFault fault;
    // The libusb error as 32-bit two's complement in hexadecimal: fffffff7 is -9,
    // LIBUSB_ERROR_PIPE for the stalled endpoint, and fffffffc is -4, LIBUSB_ERROR_NO_DEVICE for
    // the pedal that went away.
    const char* message;
    // Chooses the end state to expect: a pedal that is gone leaves the commands disabled, one that
    // only stalled must become usable again.
    bool pedalLeaves;

    friend void PrintTo (const TransferFailureCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ImportTransferFailureTest : public ImportJobTest,
                                  public ::testing::WithParamInterface<TransferFailureCase>
{
};

TEST_P (ImportTransferFailureTest, ShowsTheErrorAndRemovesTheDecodedCopy)
{
    auto& component = connectToPedal();
    const auto source = writeFileInPedalFormat ("take.wav");
    const auto sourceBytes = readFileBytes (source);
    // Only the direction towards the pedal is disturbed, so the handshake and the format still get
    // through and the import fails in its data phase.
    pedal->setDataPhaseFault (PedalDataDirection::fromHost, GetParam().fault);

    ASSERT_TRUE (component.startImport (0, source));
    expectFailure (component, "Transfer Error", GetParam().message);
    // The box can appear while the job is still finishing, so the decoded copy is looked for only
    // after the job has ended.
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_EQ (readFileBytes (source), sourceBytes);

    const auto record = pedal->getRecord (false);
    // Exactly one phase: the phrase was announced once and not tried again after the error. It
    // stays incomplete, and the pedal therefore keeps its old phrase.
    ASSERT_EQ (record.sendPhases.size(), 1u);
    EXPECT_FALSE (record.sendPhases[0].complete);
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);

    if (GetParam().pedalLeaves)
    {
        EXPECT_TRUE (pumpUntil ([&]
                                {
                                    return component.getConnectionText() == "Pedal is not connected";
                                }));
        // Lets updates that follow the disconnection run first, so that the end of the job cannot
        // enable the buttons unnoticed after the check.
        pumpFor (100);
        EXPECT_TRUE (component.areCommandButtonsDisabled());
    }
    else
    {
        EXPECT_TRUE (pumpUntil ([&]
                                {
                                    return component.areCommandButtonsEnabled();
                                }));
    }
}

PedalDataPhaseFault stallAfterOneBlock()
{
    PedalDataPhaseFault fault;
    // One block of the file's three gets through, so the failure falls in the middle of the phrase
    // and not at its start.
    fault.stallAfterBlocks = 1;
    return fault;
}

PedalDataPhaseFault vanishAfterOneBlock()
{
    PedalDataPhaseFault fault;
    // The pedal leaves the bus after 4096 of the 10000 bytes, with the import still in its data
    // phase.
    fault.vanishAfterBlocks = 1;
    return fault;
}

// A block timeout would take the full 60 s write timeout; a stalled block ends the phase the same way.
INSTANTIATE_TEST_SUITE_P (Faults,
                          ImportTransferFailureTest,
                          ::testing::Values (TransferFailureCase { "Stall", stallAfterOneBlock(), "Error Code fffffff7", false },
                                             TransferFailureCase { "Vanish", vanishAfterOneBlock(), "Error Code fffffffc", true }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });

//==============================================================================
struct UnusableFormatCase
{
    const char* name;
    std::uint32_t sampleRate;
    std::uint16_t bitsPerSample;
    std::uint16_t numChannels;
    // Part of the format the pedal reports, and refused like the others when it cannot be used:
    // zero is the case tested.
    std::uint32_t blockSize;

    friend void PrintTo (const UnusableFormatCase& testCase, std::ostream* stream) { *stream << testCase.name; }
};

class ImportUnusableFormatTest : public ImportJobTest,
                                 public ::testing::WithParamInterface<UnusableFormatCase>
{
};

TEST_P (ImportUnusableFormatTest, RefusesAPedalFormatItCannotServe)
{
    auto& component = connectToPedal();
    const auto source = writeFileInPedalFormat ("take.wav");

    PedalWavInfo unusable;
    unusable.sampleRate = GetParam().sampleRate;
    unusable.bitsPerSample = GetParam().bitsPerSample;
    unusable.numChannels = GetParam().numChannels;
    unusable.blockSize = GetParam().blockSize;
    // Set after the window has connected with a usable format, so the import can only learn of
    // this one by asking the pedal again.
    pedal->setWavInfo (unusable);

    component.startWatchingPostedStatus();
    ASSERT_TRUE (component.startImport (0, source));
    // This box has a title and no message, hence the empty string.
    expectFailure (component, "Read info from device error", {});
    ASSERT_TRUE (waitForJobToEnd());
    const auto posted = component.stopWatchingPostedStatus();

    // Refused before anything was decoded or announced.
    const auto stored = component.getWavInfo();
    // The window keeps the format as the pedal reported it, although the import refused it:
    // neither corrected nor replaced by the earlier one.
    EXPECT_EQ (stored.sampleRate, GetParam().sampleRate);
    EXPECT_EQ (stored.bitsPerSample, GetParam().bitsPerSample);
    EXPECT_EQ (stored.numChannels, GetParam().numChannels);
    EXPECT_EQ (stored.blockSize, GetParam().blockSize);
    // The posted texts are used because a short decoding step could pass between two polls without
    // ever being shown.
    EXPECT_FALSE (posted.contains ("Decoding input file")) << posted.joinIntoString (", ");
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    const auto record = pedal->getRecord (false);
    EXPECT_TRUE (record.sendPhases.empty());
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
    EXPECT_TRUE (source.existsAsFile());
}

// The cases sit on the edges: 7999 is one below the 8000 Hz that the codec cases import at, and
// 0xffffffff would turn into -1 if it were taken as a signed int. Each case changes one value of
// an otherwise usable format, so a failure points at that value.
INSTANTIATE_TEST_SUITE_P (Formats,
                          ImportUnusableFormatTest,
                          ::testing::Values (UnusableFormatCase { "TwelveBits", 44100, 12, 2, 4096 },
                                             UnusableFormatCase { "FortyBits", 44100, 40, 2, 4096 },
                                             UnusableFormatCase { "BlockSizeZero", 44100, 16, 2, 0 },
                                             UnusableFormatCase { "OneHertz", 1, 16, 2, 4096 },
                                             UnusableFormatCase { "JustBelowEightKilohertz", 7999, 16, 2, 4096 },
                                             UnusableFormatCase { "JustAbove384Kilohertz", 384001, 16, 2, 4096 },
                                             UnusableFormatCase { "FourGigahertz", 0xffffffff, 16, 2, 4096 },
                                             UnusableFormatCase { "NoChannels", 44100, 16, 0, 4096 },
                                             UnusableFormatCase { "ChannelsTheWriterCannotDescribe", 44100, 16, 129, 4096 }),
                          [] (const auto& info)
                          {
                              return std::string (info.param.name);
                          });

//==============================================================================
class ImportMissingInputTest : public ImportJobTest,
                               public ::testing::WithParamInterface<bool>
{
};

TEST_P (ImportMissingInputTest, TouchesNoDevice)
{
    const auto isFolder = GetParam();
    auto& component = connectToPedal();
    const auto source = getTestFolder().getChildFile ("take.wav");

    if (isFolder)
    {
        // A folder named like an audio file: a test for mere existence would accept it, so the
        // import has to ask for a regular file.
        ASSERT_TRUE (source.createDirectory().wasOk());
    }

    ASSERT_TRUE (component.startImport (0, source));
    expectFailure (component, "Input file", "file not exists");
    ASSERT_TRUE (waitForJobToEnd());

    const auto record = pedal->getRecord (false);
    // Counted from the clearing in connectToPedal: the input is checked before the pedal is even
    // opened.
    EXPECT_EQ (record.opens, 0);
    EXPECT_TRUE (record.commands.empty());
    EXPECT_TRUE (record.transfers.empty());
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
    // Holds for both cases: the folder is still there, and the missing file was not replaced by a
    // folder.
    EXPECT_EQ (source.isDirectory(), isFolder);
}

INSTANTIATE_TEST_SUITE_P (Inputs, ImportMissingInputTest, ::testing::Values (false, true), [] (const auto& info)
                          {
                              return info.param ? "AFolder" : "NoFile";
                          });

//==============================================================================
TEST_F (ImportJobTest, RefusesAFileLargerThanTheSlot)
{
    PedalWavInfo smallSlots;
    // 1000 samples of 2 bytes make the limit of 2000 bytes, shown as 2000 / 1024 = 1.953 KB. The
    // file's 10000 bytes are shown as 9.766 KB.
    smallSlots.maxSamples = 1000;
    auto& component = connectToPedal (smallSlots);
    const auto source = writeFileInPedalFormat ("take.wav");
    const auto sourceBytes = readFileBytes (source);

    ASSERT_TRUE (component.startImport (0, source));
    expectFailure (component,
                   "Input audio file size is too large",
                   "After decode to wave format.\nFile size is 9.766 KB ,larger than 1.953 KB.\nYou should reduce the length of the audio file.");
    ASSERT_TRUE (waitForJobToEnd());

    // The size is compared before the pedal is told of a phrase, so there is no data phase to
    // break off.
    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_EQ (readFileBytes (source), sourceBytes);
}

TEST_F (ImportJobTest, RefusesATwoHourInputBeforeDecodingIt)
{
    auto& component = connectToPedal();

    // 48 kHz, so that it must be resampled, with a header that claims two hours while the file holds one
    // second: had the import decoded it, it would have found it damaged instead of too large.
    const auto source = getTestFolder().getChildFile ("two-hours.wav");
    // The 44-byte header and 48000 frames of 4 bytes: 192044 bytes, one second of stereo.
    auto bytes = AudioFixtures::makeWavBytes (48000, 2, 16, 44 + 48000 * 4);
    // 7200 seconds * 48000 frames * 4 bytes = 1382400000, which fits in 32 bits; the unsigned
    // factors keep the multiplication unsigned.
    const juce::uint32 claimedDataSize = 2u * 3600u * 48000u * 4u;

    // Bytes 40 to 43 of the header hold the size of the data, lowest byte first: 1382400000 is
    // 0x5265c000, stored as 00 c0 65 52.
    for (int i = 0; i < 4; ++i)
        bytes[(size_t) (40 + i)] = (std::uint8_t) (claimedDataSize >> (8 * i));

    writeFileBytes (source, bytes);

    ASSERT_TRUE (component.startImport (0, source));
    // The size is worked out at the pedal's rate, not the source's: 7200 * 44100 * 4 = 1270080000
    // bytes, or 1.183 GB when divided by 1024 three times.
    expectFailure (component,
                   "Input audio file size is too large",
                   "After decode to wave format.\nFile size is 1.183 GB ,larger than 10.09 MB.\nYou should reduce the length of the audio file.");
    ASSERT_TRUE (waitForJobToEnd());

    EXPECT_TRUE (pedal->getRecord (false).sendPhases.empty());
    EXPECT_EQ (pedal->getSlot (0), oldPhrase);
    EXPECT_TRUE (getDecodedFiles().isEmpty());
    EXPECT_EQ (readFileBytes (source), bytes);
}

//==============================================================================
/** A committed fixture of the converter's own tests, the name it is imported under, and its rate and
    length: imported at its own rate, the pedal gets exactly the source's frames. */
struct CodecCase
{
    const char* fixture;
    // The extension is kept from the fixture, while the rest of the name is plain.
    const char* nameToImport;
    juce::uint32 sampleRate;
    // Frames at the case's own rate: 6400 at 8000 Hz is 0.8 seconds, 11025 at 44100 Hz and 12000
    // at 48000 Hz are a quarter of a second.
    juce::int64 numFrames;
};

class ImportCodecTest : public ImportJobTest, public ::testing::WithParamInterface<CodecCase>
{
};

TEST_P (ImportCodecTest, TheFormatsBeyondJucesOwnImportWithTheirExactLength)
{
    const auto& param = GetParam();
    // The import works on a copy in the test's folder, so the committed fixture is out of its
    // reach.
    const auto source = getTestFolder().getChildFile (param.nameToImport);
    ASSERT_TRUE (juce::File (WAVELIFT_UNIT_TEST_DATA_DIR).getChildFile (param.fixture).copyFileTo (source));

    PedalWavInfo pedalFormat;
    // Taking the case's rate keeps resampling out of the test, so a wrong length can only come
    // from reading the source.
    pedalFormat.sampleRate = param.sampleRate;
    pedalFormat.numChannels = 1;
    auto& component = connectToPedal (pedalFormat);

    importAndWait (component, source);
    EXPECT_TRUE (pumpUntil ([&]
                            {
                                return component.getStatusText() == "Import successful";
                            }));

    const auto slot = pedal->getSlot (0);
    ASSERT_TRUE (slot.has_value());
    const auto shape = AudioFixtures::readWavShape (*slot);
    ASSERT_TRUE (shape.has_value()) << "the pedal got something that is not a WAV file";
    EXPECT_EQ (shape->sampleRate, (double) param.sampleRate);
    // Compared without tolerance: codecs such as AAC and Opus add padding samples around the
    // audio, and a decoder that left them in would give a longer phrase.
    EXPECT_EQ (shape->lengthInSamples, param.numFrames);
}

INSTANTIATE_TEST_SUITE_P (Codecs,
                          ImportCodecTest,
                          ::testing::Values (CodecCase { "burst-8k-alaw.wav", "alaw.wav", 8000, 6400 },
                                             CodecCase { "burst-8k-mulaw.wav", "mulaw.wav", 8000, 6400 },
                                             CodecCase { "burst-8k-float64.wav", "float64.wav", 8000, 6400 },
                                             CodecCase { "burst-8k-none.aifc", "take.aifc", 8000, 6400 },
                                             CodecCase { "burst-44k1.oga", "take.oga", 44100, 11025 },
                                             CodecCase { "burst-48k.opus", "take.opus", 48000, 12000 },
                                             CodecCase { "burst-44k1-aac.m4a", "aac.m4a", 44100, 11025 },
                                             CodecCase { "burst-44k1-alac.m4a", "alac.m4a", 44100, 11025 }));
} // namespace
