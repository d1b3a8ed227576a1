#include "PhraseTransfer.h"

#include "DecodedPhraseFile.h"
#include "InputFileCheck.h"
#include "PhraseCapacity.h"
#include "PhraseFileWriter.h"
#include "audio/AudioFileConverter.h"
#include "protocol/PedalExchange.h"
#include "usb/LibUSBDevice.h"

static_assert (WavInfo::maxNumChannels <= AudioFileConverter::maxPedalChannels,
               "a pedal format that passes the handshake's check must be one the converter writes");

namespace PhraseTransfer
{
namespace
{
    using Step = TransferOutcome::Step;

    /** Opens and configures the pedal; the import and the format query also insist on the pedal's own
        endpoints, where the export keeps the ones configure picked. */
    TransferOutcome openPedal (LibUSBDevice& device, const Pedal& pedal, bool selectPedalEndpoints)
    {
        const auto& entry = pedal.device;

        if (! device.open (entry.vendorId, entry.productId, entry.busNumber, entry.deviceAddress) || ! device.configure())
            return TransferOutcome::failure (Step::open, device.getLastError());

        if (selectPedalEndpoints)
        {
            device.selectEndpoint (0x01);
            device.selectEndpoint (0x81);
        }

        // Another program, or one of ours that was stopped or died, may have left a phrase or a reply
        // queued; it would be read as the answer to the first command.
        PedalExchange::discardStaleData (device);
        return {};
    }

    /** Brings a pedal that does not answer as it should back to its idle state: one left waiting for the
        bytes of a phrase takes every command as more of them, and only a port reset ends that. */
    bool resetToIdle (LibUSBDevice& device)
    {
        if (device.resetPort() != LIBUSB_SUCCESS)
            return false;

        PedalExchange::discardStaleData (device);
        return true;
    }

    bool isWorthAReset (const PedalExchange::HandshakeResult& handshake)
    {
        const auto error = handshake.getErrorCode();
        return error != LIBUSB_ERROR_NO_DEVICE && error != LIBUSB_ERROR_ACCESS;
    }

    TransferOutcome runHandshake (LibUSBDevice& device, WavInfo& format, TransferReport& report)
    {
        auto handshake = PedalExchange::runHandshake (device);

        if (! handshake.succeeded() && isWorthAReset (handshake) && resetToIdle (device))
            handshake = PedalExchange::runHandshake (device);

        if (! handshake.succeeded())
            return TransferOutcome::failure (Step::handshake, handshake.getErrorCode());

        format = handshake.wavInfo;
        report.formatRead (format);
        return {};
    }

    TransferOutcome endOfDataPhase (const PedalExchange::DataPhaseResult& result)
    {
        TransferOutcome outcome;

        if (result.errorCode == PedalExchange::stoppedError)
            outcome = TransferOutcome::failure (Step::stopped);
        else if (! result.succeeded())
            outcome = TransferOutcome::failure (Step::dataPhase, result.errorCode);

        outcome.bytesTransferred = result.bytesTransferred;
        return outcome;
    }

    /** Tells the pedal of the phrase and sends it, each piece as fillPiece gives it: the last steps of
        every import. data is the whole phrase where it is in memory, for the report. */
    TransferOutcome sendOnOpenPedal (LibUSBDevice& device,
                                     const WavInfo& format,
                                     juce::uint32 slot,
                                     const void* data,
                                     juce::uint32 fileSize,
                                     const PedalExchange::PieceSource& fillPiece,
                                     TransferReport& report)
    {
        // Once told of a phrase, the pedal waits for all of it: a stop during the decoding tells it of none.
        if (report.shouldStop())
            return TransferOutcome::failure (Step::stopped);

        report.phraseToSend (data, (size_t) fileSize);
        PedalExchange::announcePhrase (device, slot, fileSize);

        report.stageReached (TransferReport::Stage::sending);

        const auto sent = PedalExchange::sendPhraseData (
            device,
            fileSize,
            format.blockSize,
            fillPiece,
            [&report, fileSize] (juce::uint32 bytesBefore, int result)
            {
                report.blockMoved (bytesBefore, result, fileSize);
            },
            [&report]
            {
                return report.shouldStop();
            });

        auto outcome = endOfDataPhase (sent);
        outcome.slotTouched = true;

        if (sent.errorCode == PedalExchange::stoppedError)
        {
            // The pedal would take the next commands as the phrase's missing bytes; a port reset ends the
            // phase without them, and the handshake shows that it answers again. The slot keeps what the
            // pedal does with a phrase it never received whole.
            outcome.pedalLeftIdle = resetToIdle (device) && PedalExchange::runHandshake (device).succeeded();
        }

        return outcome;
    }

    /** Sends a phrase from a file (or any stream that can seek) without holding more of it than a
        block; a read that fails ends the send as a failure of readFailure's step and detail. */
    TransferOutcome sendStreamOnOpenPedal (LibUSBDevice& device,
                                           const WavInfo& format,
                                           juce::uint32 slot,
                                           juce::InputStream& phrase,
                                           juce::uint32 fileSize,
                                           const TransferOutcome& readFailure,
                                           TransferReport& report)
    {
        // Small blocks would cost a read of the disk each.
        juce::BufferedInputStream bufferedPhrase (phrase, 1 << 20);
        bool readFailed = false;

        auto outcome = sendOnOpenPedal (
            device,
            format,
            slot,
            nullptr,
            fileSize,
            [&bufferedPhrase, &readFailed] (juce::uint32 bytesBefore, juce::uint8* piece, juce::uint32 numBytes)
            {
                // A write that took only part of a piece has the next one start where it ended.
                readFailed = (bufferedPhrase.getPosition() != (juce::int64) bytesBefore && ! bufferedPhrase.setPosition (bytesBefore))
                             || bufferedPhrase.read (piece, (int) numBytes) != (int) numBytes;
                return ! readFailed;
            },
            report);

        if (! readFailed)
            return outcome;

        auto failure = readFailure;
        failure.slotTouched = outcome.slotTouched;
        failure.pedalLeftIdle = outcome.pedalLeftIdle;
        failure.bytesTransferred = outcome.bytesTransferred;
        return failure;
    }

    TransferOutcome openAndCheckForImport (LibUSBDevice& device, const Pedal& pedal, WavInfo& format, TransferReport& report)
    {
        if (auto opened = openPedal (device, pedal, true); ! opened.succeeded())
            return opened;

        if (auto handshake = runHandshake (device, format, report); ! handshake.succeeded())
            return handshake;

        if (! format.isUsableForImport())
            return TransferOutcome::failure (Step::handshake, 0, "The pedal describes a phrase format that cannot be served.");

        return {};
    }

    TransferOutcome refusedByCapacity (juce::int64 numBytes, juce::int64 sizeLimit, const juce::String& detail = {})
    {
        auto outcome = TransferOutcome::failure (Step::capacity, 0, detail);
        outcome.byteCount = numBytes;
        outcome.byteLimit = sizeLimit;
        return outcome;
    }
} // namespace

//==============================================================================
TransferOutcome readFormat (const Pedal& pedal, WavInfo& format, TransferReport& report)
{
    report.stageReached (TransferReport::Stage::connecting);

    LibUSBDevice device (pedal.context);

    if (auto opened = openPedal (device, pedal, true); ! opened.succeeded())
        return opened;

    return runHandshake (device, format, report);
}

namespace
{
    /** Requests the slot's phrase and hands it to the destination as it arrives. A reading the
        destination ends, like a stop, reads the rest of the phrase and drops it, so that the pedal is
        left idle; the outcome then says stopped, and the destination knows why. */
    TransferOutcome receivePhrase (const Pedal& pedal, juce::uint32 slot, PhraseDestination& destination, TransferReport& report)
    {
        report.stageReached (TransferReport::Stage::connecting);

        LibUSBDevice device (pedal.context);

        if (auto opened = openPedal (device, pedal, false); ! opened.succeeded())
            return opened;

        WavInfo format;

        if (auto handshake = runHandshake (device, format, report); ! handshake.succeeded())
            return handshake;

        // A phrase asked for has to be read to its end, so a stop that comes first asks for none.
        if (report.shouldStop())
            return TransferOutcome::failure (Step::stopped);

        const auto request = PedalExchange::requestPhrase (device, slot);

        if (! request.succeeded())
            return TransferOutcome::failure (Step::request, juce::jmin (request.replyResult, 0));

        const auto dataLength = request.dataLength;

        if (dataLength == 0)
            return TransferOutcome::failure (Step::emptySlot);

        if (dataLength > maxExportBytes || ! destination.prepare (dataLength))
        {
            auto outcome = TransferOutcome::failure (Step::tooLarge);
            outcome.byteCount = (juce::int64) dataLength;
            outcome.byteLimit = (juce::int64) maxExportBytes;
            return outcome;
        }

        report.stageReached (TransferReport::Stage::receiving);

        const auto received = PedalExchange::receivePhraseData (
            device,
            dataLength,
            format.blockSize,
            [&destination] (juce::uint32, const juce::uint8* piece, juce::uint32 numBytes)
            {
                return destination.take (piece, numBytes);
            },
            [&report, dataLength] (juce::uint32 bytesBefore, int result)
            {
                report.blockMoved (bytesBefore, result, dataLength);
            },
            [&report]
            {
                return report.shouldStop();
            });

        auto outcome = endOfDataPhase (received);

        if (received.errorCode == PedalExchange::stoppedError)
        {
            // The pedal has no command to drop a phrase: it answers nothing else until the rest is read.
            const auto rest = PedalExchange::discardPhraseData (device, dataLength - received.bytesTransferred, format.blockSize);

            if (! rest.succeeded())
                outcome.pedalLeftIdle = rest.errorCode != LIBUSB_ERROR_NO_DEVICE && resetToIdle (device);
        }

        return outcome;
    }

    /** A phrase kept whole in memory. */
    struct MemoryDestination final : PhraseDestination
    {
        explicit MemoryDestination (juce::MemoryBlock& block)
            : phrase (block)
        {
        }

        bool prepare (juce::uint32 numBytes) override
        {
            buffer.reset (new (std::nothrow) juce::uint8[numBytes]);
            return buffer != nullptr;
        }

        bool take (const juce::uint8* data, juce::uint32 numBytes) override
        {
            std::copy (data, data + numBytes, buffer.get() + numTaken);
            numTaken += numBytes;
            return true;
        }

        void keep() { phrase.replaceAll (buffer.get(), numTaken); }

        juce::MemoryBlock& phrase;
        std::unique_ptr<juce::uint8[]> buffer;
        size_t numTaken = 0;
    };
} // namespace

TransferOutcome readPhrase (const Pedal& pedal, juce::uint32 slot, juce::MemoryBlock& phrase, TransferReport& report)
{
    phrase.reset();
    MemoryDestination destination (phrase);
    auto outcome = receivePhrase (pedal, slot, destination, report);

    if (outcome.succeeded())
        destination.keep();

    return outcome;
}

TransferOutcome exportPhrase (const Pedal& pedal,
                              juce::uint32 slot,
                              const juce::File& destination,
                              TransferReport& report,
                              PendingDestinationFile::ExistingFile existingFile)
{
    PendingDestinationFile file (destination, existingFile);

    auto writeFailure = [&file] (const juce::Result& result, juce::uint32 bytesTransferred)
    {
        auto failure = TransferOutcome::failure (Step::write, 0, result.getErrorMessage());
        failure.systemError = file.getSystemError();
        failure.bytesTransferred = bytesTransferred;
        return failure;
    };

    // Before the pedal is asked for anything: a destination that cannot be written costs no transfer.
    if (const auto created = file.create(); created.failed())
        return writeFailure (created, 0);

    PhraseFileWriter phraseFile (
        [&file] (const void* data, size_t numBytes)
        {
            return file.write (data, numBytes);
        });

    auto outcome = receivePhrase (pedal, slot, phraseFile, report);

    if (phraseFile.getResult().failed())
        return writeFailure (phraseFile.getResult(), outcome.bytesTransferred);

    if (! outcome.succeeded())
        return outcome;

    auto written = phraseFile.flush() ? juce::Result::ok() : phraseFile.getResult();

    if (written.wasOk())
        written = file.moveIntoPlace();

    if (written.failed())
        return writeFailure (written, outcome.bytesTransferred);

    return outcome;
}

TransferOutcome readPhrase (const Pedal& pedal, juce::uint32 slot, PhraseDestination& destination, TransferReport& report)
{
    return receivePhrase (pedal, slot, destination, report);
}

TransferOutcome importPhrase (const Pedal& pedal,
                              juce::uint32 slot,
                              const juce::File& source,
                              const juce::String& decodedNameStart,
                              TransferReport& report,
                              const LoopShaping& shaping)
{
    juce::String inputKind, inputReason;

    if (const auto problem = InputFileCheck::check (source, inputKind, inputReason);
        problem == InputFileCheck::Problem::missing || problem == InputFileCheck::Problem::folder
        || problem == InputFileCheck::Problem::notRegularFile)
    {
        auto outcome = TransferOutcome::failure (Step::input, 0, source.getFullPathName());
        outcome.inputProblem = problem;
        return outcome;
    }

    report.stageReached (TransferReport::Stage::connecting);

    LibUSBDevice device (pedal.context);
    WavInfo format;

    if (auto opened = openAndCheckForImport (device, pedal, format, report); ! opened.succeeded())
        return opened;

    report.stageReached (TransferReport::Stage::decoding);

    // The decoded copy is this import's own and goes whatever happens, a refused input included.
    DecodedPhraseFile decodedCopy;

    if (const auto created = decodedCopy.create (decodedNameStart); created.failed())
        return TransferOutcome::failure (Step::conversion, 0, created.getErrorMessage());

    const auto& decodedFile = decodedCopy.getFile();

    const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);

    // The converter knows the decoded file's size before it decodes anything, and refuses an input that
    // cannot fit the slot at once, with the figures of the file it would have written.
    const auto conversion = convertPhrase (source, decodedFile, format, sizeLimit, shaping, [&report]
                                           {
                                               return report.shouldStop();
                                           });

    if (! conversion.succeeded())
        return conversion;

    const auto unreadable = TransferOutcome::failure (Step::conversion, 0, "Could not read the decoded file " + decodedFile.getFullPathName());
    juce::FileInputStream stream (decodedFile);
    const auto length = stream.failedToOpen() ? (juce::int64) -1 : stream.getTotalLength();

    if (length < 0)
        return unreadable;

    if (! isWithinPhraseSizeLimit (length, sizeLimit))
        return refusedByCapacity (length, sizeLimit, decodedFile.getFullPathName());

    auto outcome = sendStreamOnOpenPedal (device, format, slot, stream, (juce::uint32) length, unreadable, report);
    outcome.shaping = conversion.shaping;
    return outcome;
}

TransferOutcome sendPhrase (const Pedal& pedal, juce::uint32 slot, const void* data, size_t numBytes, TransferReport& report)
{
    report.stageReached (TransferReport::Stage::connecting);

    LibUSBDevice device (pedal.context);
    WavInfo format;

    if (auto opened = openAndCheckForImport (device, pedal, format, report); ! opened.succeeded())
        return opened;

    const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);

    if (! isWithinPhraseSizeLimit ((juce::int64) numBytes, sizeLimit))
        return refusedByCapacity ((juce::int64) numBytes, sizeLimit);

    const auto* bytes = static_cast<const juce::uint8*> (data);

    return sendOnOpenPedal (
        device,
        format,
        slot,
        data,
        (juce::uint32) numBytes,
        [bytes] (juce::uint32 bytesBefore, juce::uint8* piece, juce::uint32 pieceSize)
        {
            std::copy (bytes + bytesBefore, bytes + bytesBefore + pieceSize, piece);
            return true;
        },
        report);
}

TransferOutcome sendPhraseFile (const Pedal& pedal, juce::uint32 slot, const juce::File& phraseFile, TransferReport& report)
{
    auto unreadable = TransferOutcome::failure (Step::input, 0, phraseFile.getFullPathName());
    unreadable.inputProblem = phraseFile.existsAsFile() ? InputFileCheck::Problem::unreadable : InputFileCheck::Problem::missing;

    juce::FileInputStream stream (phraseFile);
    const auto length = stream.failedToOpen() ? (juce::int64) -1 : stream.getTotalLength();

    // Before the pedal is asked for anything: a file that cannot be read costs no transfer.
    if (length < 0)
        return unreadable;

    report.stageReached (TransferReport::Stage::connecting);

    LibUSBDevice device (pedal.context);
    WavInfo format;

    if (auto opened = openAndCheckForImport (device, pedal, format, report); ! opened.succeeded())
        return opened;

    const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);

    if (! isWithinPhraseSizeLimit (length, sizeLimit))
        return refusedByCapacity (length, sizeLimit);

    return sendStreamOnOpenPedal (device, format, slot, stream, (juce::uint32) length, unreadable, report);
}
} // namespace PhraseTransfer
