/*
 * Tables of transfer outcomes and the exact words the window should show for them, in the status
 * line and in the message box. Each row builds an outcome by hand, passes it to the export or the
 * import function and compares the four resulting fields. No pedal or file is touched. The same
 * failed step can read differently in the two directions, so each has a table of its own.
 */
#include "transfer/JobOutcomeTexts.h"

#include <gtest/gtest.h>

namespace
{
using Step = TransferOutcome::Step;

// An error of 0 means that libusb reported nothing, as when a reply arrived but was not the
// expected one. The texts depend on this: a handshake with -9 shows a code in a box, one with 0
// just "Export fail".
TransferOutcome outcomeOf (Step step, int libusbError = 0, const juce::String& detail = {})
{
    return TransferOutcome::failure (step, libusbError, detail);
}

// One table row; the fields after the outcome are what the texts must be, and the titles and texts
// stay empty where no box is shown.
struct TextsCase
{
    const char* name;
    TransferOutcome outcome;
    const char* status;
    bool hasBox;
    const char* boxTitle;
    const char* boxText;
};

void expectTexts (const JobOutcomeTexts& texts, const TextsCase& testCase)
{
    // Adds the row's name to a failure, since all rows are compared by the same four lines.
    SCOPED_TRACE (testCase.name);
    EXPECT_EQ (texts.status, testCase.status);
    EXPECT_EQ (texts.hasBox, testCase.hasBox);
    EXPECT_EQ (texts.boxTitle, testCase.boxTitle);
    EXPECT_EQ (texts.boxText, testCase.boxText);
}
} // namespace

TEST (JobOutcomeTexts, AnExportOutcomeGivesTheWindowsStatusAndBox)
{
    auto tooLarge = outcomeOf (Step::tooLarge);
    // 4294967280 bytes, 16 short of 4 GB, which three decimals round to 4.000 GB. The count needs
    // an unsigned or wider type, as it is above the largest signed 32-bit number.
    tooLarge.byteCount = 0xFFFFFFF0;

    // Codes appear as the 32-bit two's complement in hex: -7 becomes 2^32 - 7, which is fffffff9,
    // and -4 becomes fffffffc. An open that fails with -3 shows neither code nor box here, whereas
    // the import table expects a box.
    const TextsCase cases[] {
        { "success", {}, "Export successful", false, "", "" },
        { "timeout in the data phase", outcomeOf (Step::dataPhase, -7), "Error Code fffffff9", true, "Export Error", "Error Code fffffff9" },
        { "vanished pedal", outcomeOf (Step::dataPhase, -4), "Error Code fffffffc", true, "Export Error", "Error Code fffffffc" },
        { "handshake error", outcomeOf (Step::handshake, -9), "Error Code fffffff7", true, "Export Error", "Error Code fffffff7" },
        { "unexpected handshake reply", outcomeOf (Step::handshake), "Export fail", false, "", "" },
        { "unexpected request reply", outcomeOf (Step::request), "Export fail", false, "", "" },
        { "cannot open", outcomeOf (Step::open, -3), "Export fail", false, "", "" },
        { "empty slot", outcomeOf (Step::emptySlot), "Export fail", false, "", "" },
        { "unwritable", outcomeOf (Step::write, 0, "Could not write /x/take.wav"), "Export fail", true, "Export Error", "Could not write /x/take.wav" },
        { "too large", tooLarge, "Export fail", true, "Export Error", "The pedal announced a phrase of 4.000 GB, more than this program can hold." },
    };

    for (const auto& testCase : cases)
        expectTexts (JobOutcomeTexts::forExport (testCase.outcome), testCase);
}

TEST (JobOutcomeTexts, AnImportOutcomeGivesTheWindowsStatusAndBox)
{
    // The three conversion failures share one step and differ only in this reason, which picks the
    // box's text.
    auto unreadable = outcomeOf (Step::conversion);
    unreadable.conversionFailure = AudioFileConverter::Failure::inputNotReadable;

    auto damaged = outcomeOf (Step::conversion);
    damaged.conversionFailure = AudioFileConverter::Failure::inputDamaged;

    auto tooShort = outcomeOf (Step::conversion);
    tooShort.conversionFailure = AudioFileConverter::Failure::inputTooShort;

    // The step alone gives "file not exists"; the problem set here turns it into the text about
    // files that are not regular.
    auto fifo = outcomeOf (Step::input, 0, "/home/me/take.wav");
    fifo.inputProblem = InputFileCheck::Problem::notRegularFile;

    auto tooLarge = outcomeOf (Step::capacity, 0, "/run/user/0/quillbox_tmp.wav");
    // Sizes are shown in units of 1024 with three decimals: 2048 bytes give 2.000 KB and the limit
    // of 1024 gives 1.000 KB.
    tooLarge.byteCount = 2048;
    tooLarge.byteLimit = 1024;

    // The status is "Import Error" for every failure, so only the box tells them apart. For a
    // conversion without a failure reason, the outcome's detail becomes the text.
    const TextsCase cases[] {
        { "success", {}, "Import successful", false, "", "" },
        { "file missing", outcomeOf (Step::input), "Import Error", true, "Input file", "file not exists" },
        { "a FIFO", fifo, "Import Error", true, "Input file", "The file is a FIFO, a device or a socket, not a regular file: only regular files can be imported." },
        { "cannot open", outcomeOf (Step::open, -3), "Import Error", true, "open usb device error", "" },
        { "handshake", outcomeOf (Step::handshake, -7), "Import Error", true, "Read info from device error", "" },
        { "unreadable input", unreadable, "Import Error", true, "Audio Format", "Format error ,check you input file" },
        { "damaged input", damaged, "Import Error", true, "Audio Format", "The input file is damaged: it ended before all of its audio could be read." },
        { "too short for the pedal's rate", tooShort, "Import Error", true, "Audio Format", "The input file is too short: it holds no audio at the pedal's sample rate." },
        { "no place to decode", outcomeOf (Step::conversion, 0, "no private folder"), "Import Error", true, "Audio Format", "no private folder" },
        { "timeout", outcomeOf (Step::dataPhase, -7), "Import Error", true, "Transfer Error", "Error Code fffffff9" },
        { "too large",
          tooLarge,
          "Import Error",
          true,
          "Input audio file size is too large",
          "After decode to wave format.\nFile size is 2.000 KB ,larger than 1.000 KB.\nYou should reduce the length of the audio file." },
    };

    for (const auto& testCase : cases)
        expectTexts (JobOutcomeTexts::forImport (testCase.outcome, "/home/me/take.mp3"), testCase);
}
