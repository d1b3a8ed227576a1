/*
 * Reads one phrase from the selected pedal into memory and writes it to transferPath. runExportJob
 * opens the pedal, runs the handshake, requests the phrase, reads its data and writes the file,
 * and a step runs only when the one before it succeeded. These steps sit in a lambda so that a
 * failure can return early while the event flags and jobRunning are still put back after it. The
 * destination is touched only after the whole phrase has arrived.
 */
#include "ui/MainComponent.h"

#include "protocol/PedalExchange.h"
#include "transfer/PhraseCapacity.h"
#include "usb/LibUSBDevice.h"

namespace
{
/** The most a phrase may announce: a faulty pedal may claim gigabytes, and the whole phrase is held in
        memory before it is written. An hour and a half of 48 kHz, 24-bit stereo stays below it. */
constexpr juce::uint32 maxExportBytes = 1u << 30;

/** Writes the phrase beside the destination and moves it into place only once it is complete, so that
        after any failure the destination holds what it held before. */
juce::Result writePhraseFile (const juce::File& destination, const juce::uint8* data, size_t numBytes)
{
    const auto failure = juce::Result::fail ("Could not write " + destination.getFullPathName());

    // An empty File has no parent folder either, so it is refused here before a temporary name is
    // made.
    if (destination.isDirectory() || ! destination.getParentDirectory().isDirectory())
        return failure;

    juce::TemporaryFile partialFile (destination, juce::TemporaryFile::useHiddenFile);

    {
        // The block closes the stream before the file is measured and renamed; Windows would
        // normally refuse to rename a file still open here.
        juce::FileOutputStream stream (partialFile.getFile(), 16384);

        if (stream.failedToOpen() || ! stream.write (data, numBytes))
            return failure;

        // The stream buffers 16384 bytes, so for a phrase of 10000 bytes write() may succeed with
        // nothing on disk yet. A full disk then shows up only in the status after the flush.
        stream.flush();

        if (stream.getStatus().failed())
            return failure;
    }

    // If either test fails, the TemporaryFile deletes the hidden file as it goes out of scope.
    if (partialFile.getFile().getSize() != (juce::int64) numBytes || ! partialFile.overwriteTargetFileWithTemporary())
        return failure;

    return juce::Result::ok();
}
} // namespace

//==============================================================================
void MainComponent::runExportJob()
{
    {
        const juce::ScopedLock lock (stateLock);

        if (deviceList.isEmpty())
        {
            jobRunning = false;
            return;
        }
    }

    postStatus ("Exporting");
    // Slot and path are copied once, so a selection made during the transfer cannot redirect this
    // job.
    const auto slot = (juce::uint32) phraseIndex;
    const auto destinationPath = transferPath;
    jobRunning = true;
    changeEventFlags (disableFlag, enableFlag);

    const auto device = copySelectedDevice();

    auto reportUsbError = [this] (int errorCode)
    {
        const auto text = PedalExchange::formatErrorCode (errorCode);
        showJobErrorBox ("Export Error", text);
        postStatus (text);
    };

    // An empty message leaves out the box and changes only the status text.
    auto reportFailure = [this] (const juce::String& message)
    {
        if (message.isNotEmpty())
            showJobErrorBox ("Export Error", message);

        postStatus ("Export fail");
    };

    // The pedal is closed before the job lets go of jobRunning, so a query waiting for the job's end
    // finds the pedal free.
    [&]
    {
        LibUSBDevice pedal (usbManager->getContext());

        if (! pedal.open (device.vendorId, device.productId, device.busNumber, device.deviceAddress) || ! pedal.configure())
            return reportFailure ({});

        const auto handshake = PedalExchange::runHandshake (pedal);

        if (! handshake.succeeded())
        {
            // A code of 0 means there is no USB error to put into words, so the plain failure
            // status is used instead.
            if (const auto errorCode = handshake.getErrorCode())
                return reportUsbError (errorCode);

            return reportFailure ({});
        }

        storeWavInfo (handshake.wavInfo);
        progress = 0.0f;

        const auto request = PedalExchange::requestPhrase (pedal, slot);

        if (request.replyResult < 0)
            return reportUsbError (request.replyResult);

        // Refusing a length of 0 here also keeps dataLength usable as the divisor of the progress
        // below.
        if (! request.succeeded() || request.dataLength == 0)
            return reportFailure ({});

        const auto dataLength = request.dataLength;
        std::unique_ptr<juce::uint8[]> phrase;

        // A length above the limit leaves the pointer null, and so does a failed nothrow
        // allocation, so one test below covers both.
        if (dataLength <= maxExportBytes)
            phrase.reset (new (std::nothrow) juce::uint8[dataLength]());

        if (phrase == nullptr)
            return reportFailure ("The pedal announced a phrase of " + formatFileSize ((double) dataLength)
                                  + ", more than this program can hold.");

        const auto received = PedalExchange::readPhraseData (pedal,
                                                             phrase.get(),
                                                             dataLength,
                                                             handshake.wavInfo.blockSize,
                                                             [this, dataLength] (juce::uint32 bytesBefore, int)
                                                             {
                                                                 // Computed in double because the product would wrap
                                                                 // in 32 bits once bytesBefore passes about 42.9
                                                                 // million. 262144 of 1048576 bytes gives 25.
                                                                 progress = (float) ((double) bytesBefore * 100.0 / (double) dataLength);
                                                             });
        progress = 100.0f;

        if (! received.succeeded())
            return reportUsbError (received.errorCode);

        // A path that is not absolute becomes an empty File, which writePhraseFile refuses, rather
        // than being resolved against the working directory.
        const auto written = writePhraseFile (juce::File::isAbsolutePath (destinationPath) ? juce::File (destinationPath) : juce::File(),
                                              phrase.get(),
                                              dataLength);

        if (written.failed())
            return reportFailure (written.getErrorMessage());

        postStatus ("Export successful");
    }();

    changeEventFlags (enableFlag, disableFlag);
    jobRunning = false;
}
