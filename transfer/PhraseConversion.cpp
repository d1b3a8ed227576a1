/*
 * Converts a user's audio file into the phrase format the pedal described, and turns the
 * converter's result into a TransferOutcome. convertPhrase() writes to a path the caller already
 * owns, while convertToFile() writes a hidden file beside the destination and moves it into place
 * as its last step. Both share describeConversion(), so a conversion that is too large, stopped or
 * failed reads the same from either. In convertToFile() every check that can refuse comes before
 * the move, so a failure on the way never reaches it.
 */
#include "DecodedPhraseFile.h"
#include "FileIdentity.h"
#include "PhraseTransfer.h"

namespace PhraseTransfer
{
using Step = TransferOutcome::Step;

namespace
{
    // A size refusal and a stop are sorted out ahead of the general conversion failure, so that
    // callers can show the two byte counts for the first and need not treat the second as an
    // error. On success the outcome carries only what the loop shaping did.
    TransferOutcome describeConversion (const AudioFileConverter::Outcome& conversion, const juce::File& destination, juce::int64 sizeLimit)
    {
        if (conversion.failure == AudioFileConverter::Failure::outputTooLarge)
        {
            auto outcome = TransferOutcome::failure (Step::capacity, 0, destination.getFullPathName());
            outcome.byteCount = conversion.outputBytes;
            outcome.byteLimit = sizeLimit;
            return outcome;
        }

        if (conversion.failure == AudioFileConverter::Failure::stopped)
            return TransferOutcome::failure (Step::stopped);

        if (! conversion.wasOk())
        {
            auto outcome = TransferOutcome::failure (Step::conversion, 0, conversion.reason);
            outcome.conversionFailure = conversion.failure;
            return outcome;
        }

        TransferOutcome outcome;
        outcome.shaping = conversion.shaping;
        return outcome;
    }
} // namespace

// The converter opens the destination by its path, without the same-file checks and the hidden
// file of convertToFile(). The destination should therefore be a file the caller made for the
// purpose, as PhraseReplacement does with its decoded copy.
TransferOutcome convertPhrase (const juce::File& source,
                               const juce::File& destination,
                               const WavInfo& format,
                               juce::int64 sizeLimit,
                               const LoopShaping& shaping,
                               const std::function<bool()>& shouldStop)
{
    AudioFileConverter converter;
    converter.setStopCheck (shouldStop);
    const auto conversion = converter.convert (source.getFullPathName(),
                                               destination.getFullPathName(),
                                               (float) format.sampleRate,
                                               (int) format.bitsPerSample,
                                               (int) format.numChannels,
                                               sizeLimit,
                                               shaping);
    return describeConversion (conversion, destination, sizeLimit);
}

TransferOutcome convertToFile (const juce::File& source,
                               const juce::File& destination,
                               const WavInfo& format,
                               juce::int64 sizeLimit,
                               const LoopShaping& shaping,
                               const juce::String& decodedNameStart,
                               PendingDestinationFile::ExistingFile existingFile,
                               const std::function<bool()>& shouldStop)
{
    PendingDestinationFile file (destination, existingFile);

    // Takes the system error from the pending file as it stands at the call, so it belongs
    // directly after the step that failed.
    auto writeFailure = [&file] (const juce::Result& result)
    {
        auto failure = TransferOutcome::failure (Step::write, 0, result.getErrorMessage());
        failure.systemError = file.getSystemError();
        return failure;
    };

    // The source must survive its conversion, whatever name the destination reaches it by.
    auto sameFileFailure = [&source, &destination]
    {
        return TransferOutcome::failure (Step::write,
                                         0,
                                         "Will not write " + destination.getFullPathName() + ": it leads to the file to convert, "
                                             + source.getFullPathName());
    };

    // The first of two checks: this one refuses before a hidden file is made or any time is spent
    // on decoding.
    if (FileIdentity::isSameFile (source, destination))
        return sameFileFailure();

    // Before anything is decoded: a destination that cannot be written costs no conversion.
    if (const auto created = file.create(); created.failed())
        return writeFailure (created);

    // The loop shaping's scratch files stay in the private folder, under a decoded copy's name, so that
    // the sweep of what a dead process left finds them; the phrase itself is written once, straight into
    // the hidden file beside the destination.
    std::unique_ptr<DecodedPhraseFile> scratchName;

    // Without shaping no private file is made, and the converter is given an empty File() for the
    // scratch name.
    if (! shaping.isEmpty())
    {
        scratchName = std::make_unique<DecodedPhraseFile>();

        if (const auto created = scratchName->create (decodedNameStart); created.failed())
            return TransferOutcome::failure (Step::conversion, 0, created.getErrorMessage());
    }

    auto output = file.createOutput();

    if (output == nullptr)
        return writeFailure (juce::Result::fail ("Could not write " + destination.getFullPathName()));

    AudioFileConverter converter;
    converter.setStopCheck (shouldStop);
    const auto conversion = converter.convert (source.getFullPathName(),
                                               *output,
                                               scratchName != nullptr ? scratchName->getFile() : juce::File(),
                                               (float) format.sampleRate,
                                               (int) format.bitsPerSample,
                                               (int) format.numChannels,
                                               sizeLimit,
                                               shaping);
    // The error text has to be copied before reset() destroys the stream that holds it. The stream
    // in turn has to be closed before moveIntoPlace(), since some platforms refuse to rename a
    // file that is still open.
    const auto writeError = output->getLastError();
    output.reset();

    // A full disk under the destination's folder is a failure to write the destination.
    if (conversion.failure == AudioFileConverter::Failure::outputNotWritable && writeError.isNotEmpty())
        return TransferOutcome::failure (Step::write, 0, "Could not write " + destination.getFullPathName() + ": " + writeError);

    auto outcome = describeConversion (conversion, destination, sizeLimit);

    if (! outcome.succeeded())
        return outcome;

    // A stop asked for after the converter's last check still counts here, while the phrase is
    // only in the hidden file.
    if (shouldStop != nullptr && shouldStop())
        return TransferOutcome::failure (Step::stopped);

    // Checked again because the destination may have become a link to the source while the
    // conversion ran.
    if (FileIdentity::isSameFile (source, destination))
        return sameFileFailure();

    if (const auto moved = file.moveIntoPlace(); moved.failed())
        return writeFailure (moved);

    return outcome;
}
} // namespace PhraseTransfer
