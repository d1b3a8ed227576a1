/*
 * Converts the user's audio file to the format the pedal reports and sends the result to a phrase
 * slot. The handshake has to precede the conversion, because its wavInfo supplies the sample rate,
 * bit depth, channel count and size limit. The steps run in a lambda that returns an
 * ImportFailure, or nothing on success, so that one place after it shows the box. sentPath lives
 * outside the lambda, which lets the decoded copy be removed after a late failure too.
 */
#include "ui/MainComponent.h"

#include "protocol/PedalExchange.h"
#include "transfer/AudioFileConverter.h"
#include "transfer/PhraseCapacity.h"
#include "transfer/TemporaryPhraseFile.h"
#include "usb/LibUSBDevice.h"

namespace
{
/** A failed import: the title and text of its box. */
struct ImportFailure
{
    juce::String title;
    // May be empty: a pedal that cannot be opened or read is described by the title alone.
    juce::String message;
};

/** The text of the box for a conversion that failed. An input that no format reads gets the
        program's long-standing format message; damage and write failures say what really happened. */
juce::String describeConversionFailure (AudioFileConverter::Failure failure)
{
    // There is no default, so a compiler that warns about unhandled enum values will point here
    // when a Failure is added.
    switch (failure)
    {
        case AudioFileConverter::Failure::inputDamaged:
            return "The input file is damaged: it ended before all of its audio could be read.";

        case AudioFileConverter::Failure::outputNotWritable:
            return "The decoded file could not be written in full. Is the disk full?";

        case AudioFileConverter::Failure::none:
        case AudioFileConverter::Failure::inputMissing:
        case AudioFileConverter::Failure::inputNotReadable:
        case AudioFileConverter::Failure::inputUnusable:
        case AudioFileConverter::Failure::pedalFormatUnsupported:
            break;
    }

    return "Format error ,check you input file";
}

/** Reads the whole file to send into memory; fails unless every byte arrived. */
bool readWholeFile (juce::FileInputStream& stream, juce::int64 length, juce::HeapBlock<juce::uint8>& buffer)
{
    // At least one byte is requested, because allocating zero bytes may give a null pointer, which
    // would look like a lack of memory. The bytes are not cleared, since the read must overwrite
    // them all to succeed.
    buffer.allocate ((size_t) juce::jmax ((juce::int64) 1, length), false);

    // The casts to int rely on the caller having checked length against the phrase size limit,
    // which is never above 0x7fffffff.
    return buffer != nullptr && stream.setPosition (0) && stream.read (buffer.get(), (int) length) == (int) length;
}
} // namespace

//==============================================================================
void MainComponent::runImportJob()
{
    {
        const juce::ScopedLock lock (stateLock);

        if (deviceList.isEmpty())
        {
            jobRunning = false;
            return;
        }
    }

    jobRunning = true;
    changeEventFlags (disableFlag, enableFlag);
    postStatus ("Importing");

    const auto userPath = transferPath;
    const auto slot = (juce::uint32) phraseIndex;
    // Equal to userPath until a decoded copy exists; the clean-up at the end compares the two to
    // decide whether there is anything to delete.
    auto sentPath = userPath;

    const auto failure = [&]() -> std::optional<ImportFailure>
    {
        // Checked before the pedal is opened, so a wrong path costs no USB traffic.
        if (! juce::File::isAbsolutePath (userPath) || ! juce::File (userPath).existsAsFile())
            return ImportFailure { "Input file", "file not exists" };

        postStatus ("Getting device info");
        const auto device = copySelectedDevice();

        LibUSBDevice pedal (usbManager->getContext());

        if (! pedal.open (device.vendorId, device.productId, device.busNumber, device.deviceAddress) || ! pedal.configure())
            return ImportFailure { "open usb device error", {} };

        // In a USB endpoint address the top bit is the direction: 0x01 is endpoint 1 towards the
        // pedal, 0x81 endpoint 1 back from it.
        pedal.selectEndpoint (0x01);
        pedal.selectEndpoint (0x81);

        const auto handshake = PedalExchange::runHandshake (pedal);

        if (! handshake.succeeded())
            return ImportFailure { "Read info from device error", {} };

        const auto& format = handshake.wavInfo;
        storeWavInfo (format);

        // The info is stored even when an import cannot use it, but nothing may be decoded from
        // it: the conversion and the size limit both depend on these values.
        if (! format.isUsableForImport())
            return ImportFailure { "Read info from device error", {} };

        postStatus ("Decoding input file");

        juce::File temporaryFile;

        if (const auto where = getTemporaryPhraseFile (temporaryFile); where.failed())
            return ImportFailure { "Audio Format", where.getErrorMessage() };

        {
            // The block destroys the converter before the decoded file is opened for reading, so
            // anything it still holds is released first.
            AudioFileConverter converter;
            const auto conversion = converter.convert (userPath,
                                                       temporaryFile.getFullPathName(),
                                                       (float) format.sampleRate,
                                                       (int) format.bitsPerSample,
                                                       (int) format.numChannels);

            if (! conversion.wasOk())
                return ImportFailure { "Audio Format", describeConversionFailure (conversion.failure) };
        }

        // From here a failure also leads to the deletion of the decoded copy, and the too-large
        // message speaks of the size after decoding.
        sentPath = temporaryFile.getFullPathName();

        juce::FileInputStream stream (temporaryFile);
        // A failed open becomes -1, which must be caught before the limit test, where -1 would
        // count as small enough.
        const auto length = stream.failedToOpen() ? (juce::int64) -1 : stream.getTotalLength();
        const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);

        if (length < 0)
            return ImportFailure { "Audio Format", "Could not read the decoded file " + sentPath };

        // This test has to come before the file is read and announced: it guarantees that length
        // fits the int used for reading and the 32-bit size sent to the pedal.
        if (! isWithinPhraseSizeLimit (length, sizeLimit))
            return ImportFailure { getPhraseTooLargeTitle(), getPhraseTooLargeMessage (length, sizeLimit, sentPath, userPath) };

        juce::HeapBlock<juce::uint8> fileBytes;

        if (! readWholeFile (stream, length, fileBytes))
            return ImportFailure { "Audio Format", "Could not read the decoded file " + sentPath };

        const auto fileSize = (juce::uint32) length;
        // The pedal hears of the phrase only once every byte is in memory, so a disk error cannot
        // interrupt an announced transfer.
        PedalExchange::announcePhrase (pedal, slot, fileSize);

        postStatus ("Importing to device");

        const auto sent = PedalExchange::sendPhraseData (pedal,
                                                         fileBytes.get(),
                                                         fileSize,
                                                         format.blockSize,
                                                         [this, fileSize] (juce::uint32 bytesBefore, int result)
                                                         {
                                                             // A failed block leaves progress at its last good
                                                             // value. 1500000 of 6000000 bytes gives 25.
                                                             if (result >= 0)
                                                                 progress = (float) ((double) bytesBefore * 100.0 / (double) fileSize);
                                                         });

        if (! sent.succeeded())
            return ImportFailure { "Transfer Error", PedalExchange::formatErrorCode (sent.errorCode) };

        progress = 100.0f;
        postStatus ("Import successful");
        return {};
    }();

    // The lambda has returned, so its LibUSBDevice is already destroyed when the box is shown.
    if (failure.has_value())
    {
        postStatus ("Import Error");
        showJobErrorBox (failure->title, failure->message);
    }

    // The decoded copy goes before the job lets go of jobRunning, so that a following import never
    // finds its fresh file deleted under it. The user's own file is never touched.
    if (sentPath != userPath)
        juce::File (sentPath).deleteFile();

    changeEventFlags (enableFlag, disableFlag);
    jobRunning = false;
}
