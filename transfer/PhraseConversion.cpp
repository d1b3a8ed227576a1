#include "DecodedPhraseFile.h"
#include "FileIdentity.h"
#include "PhraseTransfer.h"

namespace PhraseTransfer
{
using Step = TransferOutcome::Step;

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

    if (FileIdentity::isSameFile (source, destination))
        return sameFileFailure();

    // Before anything is decoded: a destination that cannot be written costs no conversion.
    if (const auto created = file.create(); created.failed())
        return writeFailure (created);

    DecodedPhraseFile decodedCopy;

    if (const auto created = decodedCopy.create (decodedNameStart); created.failed())
        return TransferOutcome::failure (Step::conversion, 0, created.getErrorMessage());

    auto outcome = convertPhrase (source, decodedCopy.getFile(), format, sizeLimit, shaping, shouldStop);

    if (! outcome.succeeded())
        return outcome;

    // Copied in pieces, so that memory stays flat however long the phrase is.
    juce::FileInputStream stream (decodedCopy.getFile());

    if (stream.failedToOpen())
        return TransferOutcome::failure (Step::conversion, 0, "Could not read the decoded file " + decodedCopy.getFile().getFullPathName());

    juce::HeapBlock<char> buffer (1 << 22);

    while (! stream.isExhausted())
    {
        if (shouldStop != nullptr && shouldStop())
            return TransferOutcome::failure (Step::stopped);

        const auto numRead = stream.read (buffer.get(), 1 << 22);

        if (numRead < 0)
            return TransferOutcome::failure (Step::conversion, 0, "Could not read the decoded file " + decodedCopy.getFile().getFullPathName());

        if (numRead == 0)
            break;

        if (const auto written = file.write (buffer.get(), (size_t) numRead); written.failed())
            return writeFailure (written);
    }

    if (FileIdentity::isSameFile (source, destination))
        return sameFileFailure();

    if (const auto moved = file.moveIntoPlace(); moved.failed())
        return writeFailure (moved);

    return outcome;
}
} // namespace PhraseTransfer
