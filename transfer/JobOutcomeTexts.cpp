/*
 * Turns the outcome of an export or import into a status line and, for many failures, a warning
 * box. forExport() and forImport() each switch on failedStep, take the details that belong to that
 * step from the outcome, and build the result with withBox() or statusOnly(). A step without words
 * of its own falls out of the switch to a general failure text. describeShaping() stands apart and
 * puts the loop shaping's figures into one line.
 */
#include "JobOutcomeTexts.h"

#include "protocol/PedalExchange.h"
#include "transfer/PhraseCapacity.h"

namespace
{
using Step = TransferOutcome::Step;

JobOutcomeTexts withBox (const juce::String& status, const juce::String& title, const juce::String& text)
{
    JobOutcomeTexts texts;
    texts.status = status;
    texts.hasBox = true;
    texts.boxTitle = title;
    texts.boxText = text;
    return texts;
}

JobOutcomeTexts statusOnly (const juce::String& status)
{
    JobOutcomeTexts texts;
    texts.status = status;
    return texts;
}

/** The text of the box for a conversion that failed. An input that no format reads gets the
    program's long-standing format message; damage and write failures say what really happened. */
juce::String describeConversionFailure (AudioFileConverter::Failure failure)
{
    // There is no default label, so a compiler that warns about enum values missing in a switch
    // can point to a new failure that has no text yet.
    switch (failure)
    {
        case AudioFileConverter::Failure::inputDamaged:
            return "The input file is damaged: it ended before all of its audio could be read.";

        case AudioFileConverter::Failure::outputNotWritable:
            return "The decoded file could not be written in full. Is the disk full?";

        case AudioFileConverter::Failure::inputTooShort:
            return "The input file is too short: it holds no audio at the pedal's sample rate.";

        // These share the general message after the switch. forImport() does not call this
        // function for none.
        case AudioFileConverter::Failure::none:
        case AudioFileConverter::Failure::inputMissing:
        case AudioFileConverter::Failure::inputNotReadable:
        case AudioFileConverter::Failure::decoderUnavailable:
        case AudioFileConverter::Failure::inputUnusable:
        case AudioFileConverter::Failure::pedalFormatUnsupported:
        case AudioFileConverter::Failure::outputTooLarge:
        case AudioFileConverter::Failure::shapingOutOfRange:
        case AudioFileConverter::Failure::stopped:
            break;
    }

    return "Format error ,check you input file";
}
} // namespace

//==============================================================================
JobOutcomeTexts JobOutcomeTexts::forExport (const TransferOutcome& outcome)
{
    const juce::String failed ("Export fail");

    // A USB error in the exchange itself shows its code, in the box and on the status line alike.
    auto usbError = [&outcome, &failed]
    {
        // Without a libusb code there is nothing to show in a box, so the status line alone
        // reports the failure.
        if (outcome.libusbError == 0)
            return statusOnly (failed);

        const auto text = PedalExchange::formatErrorCode (outcome.libusbError);
        return withBox (text, "Export Error", text);
    };

    switch (outcome.failedStep)
    {
        case Step::none:
            return statusOnly ("Export successful");

        case Step::handshake:
        case Step::request:
        case Step::dataPhase:
            return usbError();

        case Step::tooLarge:
            return withBox (failed,
                            "Export Error",
                            "The pedal announced a phrase of " + formatFileSize ((double) outcome.byteCount)
                                + ", more than this program can hold.");

        case Step::write:
            return withBox (failed, "Export Error", outcome.detail);

        // Steps without export words, a stopped job among them, set only the status line.
        case Step::open:
        case Step::emptySlot:
        case Step::input:
        case Step::conversion:
        case Step::capacity:
        case Step::stopped:
            break;
    }

    return statusOnly (failed);
}

JobOutcomeTexts JobOutcomeTexts::forImport (const TransferOutcome& outcome, const juce::String& userPath)
{
    // Unlike in forExport(), every failure here has a box, and the status line reads the same for
    // all of them.
    const juce::String failed ("Import Error");

    switch (outcome.failedStep)
    {
        case Step::none:
            return statusOnly ("Import successful");

        case Step::input:
            // Only this problem has its own words; the other input problems share the text below.
            if (outcome.inputProblem == InputFileCheck::Problem::notRegularFile)
                return withBox (failed, "Input file", "The file is a FIFO, a device or a socket, not a regular file: only regular files can be imported.");

            return withBox (failed, "Input file", "file not exists");

        case Step::open:
            return withBox (failed, "open usb device error", {});

        case Step::handshake:
            return withBox (failed, "Read info from device error", {});

        case Step::conversion:
            // The converter's failure decides the text when there is one; with none, detail
            // carries the reason. For example, inputTooShort shows the sentence about the pedal's
            // sample rate, and detail is not used.
            return withBox (failed,
                            "Audio Format",
                            outcome.conversionFailure != AudioFileConverter::Failure::none ? describeConversionFailure (outcome.conversionFailure)
                                                                                           : outcome.detail);

        case Step::capacity:
            return withBox (failed,
                            getPhraseTooLargeTitle(),
                            getPhraseTooLargeMessage (outcome.byteCount, outcome.byteLimit, outcome.detail, userPath));

        case Step::dataPhase:
            return withBox (failed, "Transfer Error", PedalExchange::formatErrorCode (outcome.libusbError));

        // These end in the general box, with detail as its text.
        case Step::request:
        case Step::emptySlot:
        case Step::tooLarge:
        case Step::write:
        case Step::stopped:
            break;
    }

    return withBox (failed, "Transfer Error", outcome.detail);
}

juce::String JobOutcomeTexts::describeShaping (const LoopShaping& shaping, const LoopShapingResult& result)
{
    if (shaping.isEmpty())
        return {};

    // With a gain of 2.5, a loudness of -14 and nothing else to tell, the line is "Shaped: gain
    // 2.50 dB, loudness -14.0 LUFS".
    auto text = "Shaped: gain " + juce::String (result.gainDecibels, 2) + " dB";

    // Loudness and true peak may be absent, so each is tested before it is dereferenced.
    if (result.loudnessReached)
        text << ", loudness " << juce::String (*result.loudnessReached, 1) << " LUFS";

    if (result.truePeakReached)
        text << ", true peak " << juce::String (*result.truePeakReached, 1) << " dBTP";

    // One trimmed end is enough to name both: 0 and 480 give ", trimmed 0 frames at the start and
    // 480 at the end".
    if (result.trimmedAtStart > 0 || result.trimmedAtEnd > 0)
        text << ", trimmed " << juce::String (result.trimmedAtStart) << " frames at the start and " << juce::String (result.trimmedAtEnd)
             << " at the end";

    return text;
}
