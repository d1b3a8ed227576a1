#pragma once

#include "audio/AudioFileConverter.h"
#include "InputFileCheck.h"

#include <juce_core/juce_core.h>

//==============================================================================
/**
    How a transfer ended: the step that failed, libusb's error code and a detail text. Each front end (the
    window, the command line) turns it into texts of its own.
*/
struct TransferOutcome
{
    enum class Step
    {
        none, ///< it succeeded
        input, ///< the file to import is missing, a folder or no regular file (see inputProblem)
        open, ///< the pedal could not be found, opened or configured
        handshake, ///< DevInfo or WavInfo failed, or the pedal's format cannot be served
        request, ///< the phrase request got an error or a reply of the wrong size
        emptySlot, ///< the slot holds no phrase
        tooLarge, ///< the pedal announced more than the program can hold
        conversion, ///< the file could not be decoded into the pedal's format
        capacity, ///< the decoded file is larger than a slot
        dataPhase, ///< a transfer of the data phase failed
        write, ///< the exported phrase could not be written to disk
        stopped ///< the caller asked the transfer to stop between two blocks
    };

    Step failedStep = Step::none;

    /** The negative libusb error of the failure, or 0 when libusb reported none. */
    int libusbError = 0;

    /** What went wrong in words, where there is more to say than the step: the file concerned, the
        reason a file could not be written. */
    juce::String detail;

    /** Step::input: what is wrong with the file to import. */
    InputFileCheck::Problem inputProblem = InputFileCheck::Problem::none;

    /** Step::write: the system's error number of the call that failed (EEXIST: a file appeared at the
        destination, which is kept). */
    int systemError = 0;

    /** Step::conversion: why the converter failed (none when the decoded file had no place or could not
        be read back). */
    AudioFileConverter::Failure conversionFailure = AudioFileConverter::Failure::none;

    /** Step::tooLarge and Step::capacity: the size of the phrase and the most that fits, in bytes. */
    juce::int64 byteCount = 0;
    juce::int64 byteLimit = 0;

    /** The bytes of the phrase that moved in the data phase. */
    juce::uint32 bytesTransferred = 0;

    /** An import told the pedal of its phrase: from then on the slot may no longer hold its old one. */
    bool slotTouched = false;

    /** Step::stopped: false when the pedal could not be brought back to taking commands after the stop
        (it then needs to be plugged in again). */
    bool pedalLeftIdle = true;

    /** An import: what the loop shaping did to the phrase. */
    LoopShapingResult shaping;

    bool succeeded() const noexcept { return failedStep == Step::none; }

    static TransferOutcome failure (Step step, int libusbErrorCode = 0, const juce::String& detailText = {})
    {
        TransferOutcome outcome;
        outcome.failedStep = step;
        outcome.libusbError = libusbErrorCode;
        outcome.detail = detailText;
        return outcome;
    }
};
