/*
 * Turns arbitrary bytes into runs of the pedal protocol and of the audio converter, and returns a
 * sentence about a rule the run broke, or an empty string. The protocol run draws everything from
 * one ScriptedTransport, so each step starts reading the script where the last one stopped: adding
 * or moving a step changes what a stored input means. The conversion run takes its choices from
 * the first byte and gives the rest to the converter as a file.
 */
#include "FuzzHarness.h"

#include "ScriptedTransport.h"
#include "audio/AudioFileConverter.h"
#include "protocol/PedalExchange.h"
#include "transfer/PhraseCapacity.h"

#include <vector>

namespace FuzzHarness
{
namespace
{
    /** Watches the progress calls of one data phase: each starts where the last one ended or later, and
        none starts at or past the end of the phrase. */
    struct ProgressWatch
    {
        explicit ProgressWatch (juce::uint32 lengthToWatch)
            : length (lengthToWatch)
        {
        }

        // The second argument plays no part in the rules. With a length of 100, calls at 0, 64 and
        // 64 pass, since a repeat is allowed, while a call at 100 is broken because nothing is
        // left to move there. For a length of 0 even a call at 0 is.
        void operator() (juce::uint32 bytesBefore, int)
        {
            if (bytesBefore < lastBytesBefore || bytesBefore >= length)
                broken = "a data phase of " + juce::String (length) + " bytes reported progress from " + juce::String (bytesBefore)
                         + " after " + juce::String (lastBytesBefore);

            lastBytesBefore = bytesBefore;
        }

        juce::uint32 length;
        juce::uint32 lastBytesBefore = 0;
        juce::String broken;
    };

    // Failure alone breaks no rule, since scripts make transfers fail on purpose: what counts is
    // that the result agrees with itself and with the length.
    juce::String checkDataPhase (const char* direction,
                                 const PedalExchange::DataPhaseResult& result,
                                 juce::uint32 length,
                                 const ProgressWatch& progress)
    {
        const auto what = juce::String (direction) + " of " + juce::String (length) + " bytes ";

        if (progress.broken.isNotEmpty())
            return progress.broken;

        if (result.bytesTransferred > length)
            return what + "counted " + juce::String (result.bytesTransferred) + " bytes";

        if (result.succeeded() && result.bytesTransferred != length)
            return what + "succeeded after " + juce::String (result.bytesTransferred) + " bytes";

        // libusb's error codes are negative, so a positive one here would look like a byte count
        // passed on as an error.
        if (! result.succeeded() && result.errorCode > 0)
            return what + "failed with the positive code " + juce::String (result.errorCode);

        return {};
    }
} // namespace

//==============================================================================
juce::String runScriptedExchange (const std::uint8_t* script, size_t scriptSize)
{
    ScriptedTransport pedal (script, scriptSize);

    const auto handshake = PedalExchange::runHandshake (pedal);

    if (handshake.devInfoResult < 1 && handshake.wavInfoResult != 0)
        return "the handshake asked for the format after a DevInfo read of " + juce::String (handshake.devInfoResult);

    // A failed handshake is an ordinary outcome and ends the run here, as there is no format for
    // the data phases.
    if (! handshake.succeeded())
        return handshake.getErrorCode() > 0 ? juce::String ("a failed handshake gave a positive error code") : juce::String();

    const auto& format = handshake.wavInfo;
    juce::uint8 wire[WavInfo::wireSize] = {};
    format.writeTo (wire);

    if (WavInfo::fromBytes (wire) != format)
        return "the format does not survive its own wire form";

    // A format not usable for import skips these checks only: the data phases below still run with
    // its blockSize, whatever the script put there.
    if (format.isUsableForImport())
    {
        const auto limit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);

        if (limit <= 0 || limit > maxPhraseFileBytes)
            return "a usable format gave the size limit " + juce::String (limit);

        if (formatFileSize ((double) limit).isEmpty())
            return "the size limit has no text";
    }

    const auto slot = pedal.takeNumber (1);

    // The export's half: the phrase the pedal announces, read in its blocks.
    const auto request = PedalExchange::requestPhrase (pedal, slot);

    if (request.succeeded() && request.dataLength > 0 && request.dataLength <= maxScriptedPhraseBytes)
    {
        // The vector has exactly the announced size, so a read that claims more than the rest of
        // the phrase touches memory past its end, which AddressSanitizer reports.
        std::vector<juce::uint8> phrase (request.dataLength);
        ProgressWatch progress (request.dataLength);
        // std::ref lets the callback write to this very watch; a copy would leave the broken text
        // checked below empty.
        const auto received = PedalExchange::readPhraseData (pedal, phrase.data(), request.dataLength, format.blockSize, std::ref (progress));

        if (const auto broken = checkDataPhase ("a read", received, request.dataLength, progress); broken.isNotEmpty())
            return broken;
    }

    // The import's half: a phrase announced and sent in the pedal's blocks.
    const auto length = pedal.takeNumber (3) % (maxScriptedPhraseBytes + 1);
    // Three script bytes give up to 16777215, and the remainder keeps the length from 0 to 16384:
    // 16385 becomes 0. The phrase is sent even if the announcement fails, so the send also meets a
    // pedal that refused it.
    PedalExchange::announcePhrase (pedal, slot, length);

    std::vector<juce::uint8> phrase (length, 0x5A);
    ProgressWatch progress (length);
    const auto sent = PedalExchange::sendPhraseData (pedal, phrase.data(), length, format.blockSize, std::ref (progress));

    if (const auto broken = checkDataPhase ("a send", sent, length, progress); broken.isNotEmpty())
        return broken;

    // What an exchange that ended early leaves behind: bytes nobody asked for before the first command,
    // and the rest of a phrase to be read out after a stop.
    const auto stale = PedalExchange::discardStaleData (pedal);

    // A scripted read can report up to 65535 bytes whatever was asked for, so the bound leaves
    // room for one such count on top of maxStaleBytes.
    if (stale.errorCode > 0 || stale.bytesDiscarded > PedalExchange::maxStaleBytes + 65536u)
        return "discarding stale data ended with " + juce::String (stale.errorCode) + " after " + juce::String (stale.bytesDiscarded) + " bytes";

    const auto restLength = pedal.takeNumber (3) % (maxScriptedPhraseBytes + 1);
    const auto rest = PedalExchange::discardPhraseData (pedal, restLength, format.blockSize);

    if (rest.bytesTransferred > restLength || (rest.succeeded() && rest.bytesTransferred != restLength) || rest.errorCode > 0)
        return "discarding the rest of a phrase of " + juce::String (restLength) + " bytes ended with " + juce::String (rest.errorCode)
               + " after " + juce::String (rest.bytesTransferred) + " bytes";

    return {};
}

//==============================================================================
juce::StringArray getConversionTargets()
{
    juce::StringArray targets { "conversion", "wavcodings" };

#if WAVELIFT_HAS_OPUS
    targets.add ("opus");
#endif

#if WAVELIFT_HAS_FFMPEG
    targets.add ("ffmpeg");
#endif

    return targets;
}

juce::StringArray getConversionExtensions (const juce::String& target)
{
    if (target == "conversion")
        return { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };

    if (target == "wavcodings")
        return { ".wav", ".aifc" };

    if (target == "opus")
        return { ".opus", ".ogg" };

    if (target == "ffmpeg")
        return { ".m4a", ".aac", ".wma", ".asf" };

    return {};
}

juce::String convertArbitraryFile (const juce::String& target, const std::uint8_t* data, size_t size, const juce::File& scratchFolder)
{
    const auto extensions = getConversionExtensions (target);

    // Stopping here also keeps the remainder and the division by the number of extensions below
    // from dividing by zero.
    if (extensions.isEmpty())
        return "no conversion target is called " + target;

    if (size < 1)
        return {};

    // For "conversion" with its 5 extensions, a first byte of 7 gives 7 % 5 = 2, which is .flac,
    // and 7 / 5 = 1, the 48000 Hz, 24-bit stereo format.
    const auto extension = extensions[data[0] % extensions.size()];
    const auto& pedalFormat = conversionFormats[(data[0] / extensions.size()) % numConversionFormats];

    const auto input = scratchFolder.getChildFile ("input" + extension);
    const auto output = scratchFolder.getChildFile ("output.wav");
    // An output left from an earlier input would be blamed on this one if its conversion failed.
    output.deleteFile();

    if (! input.replaceWithData (data + 1, size - 1))
        return "could not write the input to " + input.getFullPathName();

    AudioFileConverter converter;

    // A few bytes can claim hours of audio: the size limit the import passes refuses them before anything
    // is decoded, here a small one, so that no input takes minutes to write its silence.
    const auto outcome = converter.convert (input.getFullPathName(),
                                            output.getFullPathName(),
                                            pedalFormat.sampleRate,
                                            pedalFormat.bitsPerSample,
                                            pedalFormat.numChannels,
                                            maxConvertedBytes);

    // Kept instead of returned at once, so that both files are deleted whatever the checks below
    // find.
    juce::String broken;

    if (outcome.wasOk())
    {
        juce::WavAudioFormat wav;
        // The reader owns the stream and goes out of scope before the output is deleted, so the
        // file is closed by then.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (output.createInputStream().release(), true));

        if (reader == nullptr)
            broken = "a conversion succeeded without a readable WAV file";
        else if (reader->sampleRate != (double) pedalFormat.sampleRate || (int) reader->bitsPerSample != pedalFormat.bitsPerSample
                 || (int) reader->numChannels != pedalFormat.numChannels)
            broken = "a conversion succeeded in " + juce::String (reader->sampleRate) + " Hz, " + juce::String (reader->bitsPerSample) + " bits, "
                     + juce::String (reader->numChannels) + " channels";
        else if (reader->lengthInSamples <= 0)
            broken = "a conversion succeeded without any audio";
        else if (output.getSize() > maxConvertedBytes)
            broken = "a conversion succeeded with " + juce::String (output.getSize()) + " bytes, beyond its size limit";
    }
    else if (output.getSize() > 0)
    {
        // A missing file has the size 0, so the converter may delete its output or leave it empty.
        broken = "a failed conversion (" + outcome.reason + ") left " + juce::String (output.getSize()) + " bytes of output";
    }

    input.deleteFile();
    output.deleteFile();
    return broken;
}
} // namespace FuzzHarness
