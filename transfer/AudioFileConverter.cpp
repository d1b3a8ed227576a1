#include "AudioFileConverter.h"

#include "DeliveryCheckingReader.h"
#include "TemporaryPhraseFile.h"
#include "WatchedInputStream.h"

#include <cmath>

namespace
{
using Failure = AudioFileConverter::Failure;
using Outcome = AudioFileConverter::Outcome;

const juce::String wavFormatName ("WAV file");
const juce::String aiffFormatName ("AIFF file");
const juce::String mp3FormatName ("MP3 file");

/** The blocks written in one go before a conversion looks again at how its input is doing: a few, so
    that an input that runs dry is noticed long before its claimed length of silence is written. */
constexpr int blocksPerCheck = 16;

Outcome fail (Failure failure, const juce::String& reason)
{
    return { failure, reason };
}

/** Opens the input the way the format manager opens a file (the formats that claim its extension are
    tried in order, and the first reader that one of them opens is taken), on a stream of our own so
    that its reads can be watched. */
std::unique_ptr<juce::AudioFormatReader> createWatchedReader (juce::AudioFormatManager& manager,
                                                              const juce::File& file,
                                                              WatchedInputStream*& watchedStream)
{
    for (auto* format : manager)
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = std::make_unique<WatchedInputStream> (file);

        if (stream->failedToOpen())
            continue;

        auto* candidateStream = stream.get();

        // The format deletes the stream when it cannot read it, and owns it when it can.
        if (auto* reader = format->createReaderFor (stream.release(), true))
        {
            watchedStream = candidateStream;
            return std::unique_ptr<juce::AudioFormatReader> (reader);
        }
    }

    return {};
}

/** Uncompressed formats read exactly the bytes their header promises, so for them running out of
    data means the file was cut short; a decoder of compressed audio simply reads to the end. */
bool promisesItsDataLength (const juce::String& formatName)
{
    return formatName == wavFormatName || formatName == aiffFormatName;
}

/** How far before the end it counts a reader may run dry and still have read the whole file. JUCE
    counts an MP3 without a frame-count tag by dividing the file's size by the size of its first frame:
    with a constant bit rate that overshoots by up to one byte per frame, about 1 % at the lowest rate,
    and a tag at the end of the file is counted as frames too. Other readers know their length. */
juce::int64 getLengthAllowance (const juce::AudioFormatReader& reader)
{
    if (reader.getFormatName() != mp3FormatName)
        return 0;

    return reader.lengthInSamples / 90 + 8 * 1152;
}

/** Reads the input's last frame, which lies at the very end of the data the header promises. */
bool canReadLastFrame (juce::AudioFormatReader& reader, const WatchedInputStream& watchedStream)
{
    if (reader.lengthInSamples > 0)
    {
        std::vector<int> frame (reader.numChannels);
        std::vector<int*> channels;

        for (auto& sample : frame)
            channels.push_back (&sample);

        if (! reader.read (channels.data(), (int) channels.size(), reader.lengthInSamples - 1, 1, false))
            return false;
    }

    return ! watchedStream.ranOutOfData() && ! watchedStream.hadReadError();
}

/** Copies the input into the freshly made output, so that the copy keeps the owner-only mode. */
Outcome copyUnchanged (const juce::File& inputFile, const juce::File& outputFile, const juce::Result& outputCreated)
{
    juce::FileInputStream source (inputFile);

    if (source.failedToOpen())
        return fail (Failure::inputDamaged, "Cannot read " + inputFile.getFullPathName());

    if (outputCreated.failed())
        return fail (Failure::outputNotWritable, outputCreated.getErrorMessage());

    const auto inputSize = source.getTotalLength();

    {
        juce::FileOutputStream destination (outputFile, 16384);

        if (destination.failedToOpen())
            return fail (Failure::outputNotWritable, "Cannot open " + outputFile.getFullPathName() + ": " + destination.getStatus().getErrorMessage());

        juce::HeapBlock<char> buffer (16384);

        for (;;)
        {
            const auto numRead = source.read (buffer, 16384);

            if (numRead <= 0)
                break;

            if (! destination.write (buffer, (size_t) numRead))
                return fail (Failure::outputNotWritable, "Cannot write " + outputFile.getFullPathName());
        }

        if (source.getStatus().failed() || source.getPosition() != inputSize)
            return fail (Failure::inputDamaged, "Could not read all of " + inputFile.getFullPathName());

        destination.flush();

        if (destination.getStatus().failed())
            return fail (Failure::outputNotWritable, "Cannot write " + outputFile.getFullPathName() + ": " + destination.getStatus().getErrorMessage());
    }

    if (outputFile.getSize() != inputSize)
        return fail (Failure::outputNotWritable, "The copy of " + inputFile.getFullPathName() + " came out short");

    return {};
}

/** Streams the reader through a two-channel resampler into JUCE's WAV writer. */
Outcome resampleIntoWav (std::unique_ptr<juce::AudioFormatReader> reader,
                         WatchedInputStream& watchedStream,
                         const juce::File& outputFile,
                         const juce::Result& outputCreated,
                         double sampleRate,
                         int bitsPerSample,
                         int numChannels,
                         int numOutputSamples)
{
    const auto resamplingRatio = reader->sampleRate / sampleRate;
    const bool runningOutIsDamage = promisesItsDataLength (reader->getFormatName());
    const auto completeFrom = reader->lengthInSamples - getLengthAllowance (*reader);

    auto* checkingReader = new DeliveryCheckingReader (std::move (reader));
    juce::AudioFormatReaderSource readerSource (checkingReader, true);
    juce::ResamplingAudioSource resampler (&readerSource, false, 2);
    juce::StringPairArray metadata;

    if (outputCreated.failed())
        return fail (Failure::outputNotWritable, outputCreated.getErrorMessage());

    auto outputStream = std::make_unique<juce::FileOutputStream> (outputFile, 16384);

    if (outputStream->failedToOpen())
        return fail (Failure::outputNotWritable, "Cannot open " + outputFile.getFullPathName() + ": " + outputStream->getStatus().getErrorMessage());

    if (numChannels < 1 || numChannels > AudioFileConverter::maxPedalChannels)
        return fail (Failure::pedalFormatUnsupported, "Cannot write " + juce::String (numChannels) + " channels");

    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatWriter> writer (wavFormat.createWriterFor (outputStream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, metadata, 0));

    if (writer == nullptr)
        return fail (Failure::pedalFormatUnsupported, "No WAV writer for " + juce::String (bitsPerSample) + " bits and " + juce::String (numChannels) + " channels");

    auto* fileStream = outputStream.release();
    const auto headerSize = fileStream->getPosition();

    resampler.setResamplingRatio (resamplingRatio);
    resampler.prepareToPlay (AudioFileConverter::blockSize, sampleRate);

    for (int remaining = numOutputSamples; remaining > 0;)
    {
        const auto numThisTime = juce::jmin (remaining, AudioFileConverter::blockSize * blocksPerCheck);

        if (! writer->writeFromAudioSource (resampler, numThisTime, AudioFileConverter::blockSize))
            return fail (Failure::outputNotWritable, "Cannot write " + outputFile.getFullPathName() + ": " + fileStream->getStatus().getErrorMessage());

        if (watchedStream.hadReadError())
            return fail (Failure::inputDamaged, "Reading the input failed");

        if (checkingReader->hasFailedToDeliver() && checkingReader->getFirstFailedReadEnd() < completeFrom)
            return fail (Failure::inputDamaged, "The input ran dry at sample " + juce::String (checkingReader->getFirstFailedReadEnd()) + " of " + juce::String (checkingReader->lengthInSamples));

        if (runningOutIsDamage && watchedStream.ranOutOfData())
            return fail (Failure::inputDamaged, "The input is shorter than its header says");

        remaining -= numThisTime;
    }

    if (! writer->flush() || fileStream->getStatus().failed())
        return fail (Failure::outputNotWritable, "Cannot complete " + outputFile.getFullPathName() + ": " + fileStream->getStatus().getErrorMessage());

    writer.reset();

    const auto dataSize = (juce::int64) numOutputSamples * numChannels * (bitsPerSample / 8);
    const auto expectedSize = headerSize + dataSize + (dataSize & 1);

    if (outputFile.getSize() != expectedSize)
        return fail (Failure::outputNotWritable, outputFile.getFullPathName() + " holds " + juce::String (outputFile.getSize()) + " bytes instead of " + juce::String (expectedSize));

    return {};
}

/** A conversion that failed after it began to write leaves nothing behind that could pass for the
    phrase, and gives back the space it took. */
Outcome removeOutputOnFailure (Outcome outcome, const juce::File& outputFile)
{
    if (! outcome.wasOk())
        outputFile.deleteFile();

    return outcome;
}
} // namespace

//==============================================================================
AudioFileConverter::AudioFileConverter()
{
    formatManager.registerBasicFormats();
}

AudioFileConverter::~AudioFileConverter()
{
    formatManager.clearFormats();
}

bool AudioFileConverter::convertToWav (juce::String inputPath, juce::String outputPath, float sampleRate, int bitsPerSample, int numChannels)
{
    return convert (inputPath, outputPath, sampleRate, bitsPerSample, numChannels).wasOk();
}

AudioFileConverter::Outcome AudioFileConverter::convert (const juce::String& inputPath,
                                                         const juce::String& outputPath,
                                                         float sampleRate,
                                                         int bitsPerSample,
                                                         int numChannels)
{
    const juce::File inputFile (inputPath);
    const juce::File outputFile (outputPath);

    if (! inputFile.existsAsFile())
        return fail (Failure::inputMissing, "No file at " + inputPath);

    // Whether this worked shows when the output is opened for writing, so that a bad input is still
    // reported as such.
    const auto outputCreated = recreateOwnerOnlyFile (outputFile);

    WatchedInputStream* watchedStream = nullptr;
    auto reader = createWatchedReader (formatManager, inputFile, watchedStream);

    if (reader == nullptr)
        return fail (Failure::inputNotReadable, "No registered format reads " + inputPath);

    const auto* formatForExtension = formatManager.findFormatForFileExtension (inputFile.getFileExtension());

    if (formatForExtension == nullptr || formatForExtension->getFormatName() != reader->getFormatName())
        return fail (Failure::inputNotReadable, "The extension of " + inputPath + " does not name the format that reads it, " + reader->getFormatName());

    watchedStream->startWatchingForEndOfData();
    const auto outputRate = (double) sampleRate;

    if (reader->getFormatName() == wavFormatName
        && reader->sampleRate == outputRate
        && (int) reader->numChannels == numChannels
        && (int) reader->bitsPerSample == bitsPerSample)
    {
        if (! canReadLastFrame (*reader, *watchedStream))
            return removeOutputOnFailure (fail (Failure::inputDamaged, "The input is shorter than its header says"), outputFile);

        reader.reset();
        return removeOutputOnFailure (copyUnchanged (inputFile, outputFile, outputCreated), outputFile);
    }

    int numOutputSamples = 0;

    if (! computeOutputSampleCount (reader->sampleRate, reader->lengthInSamples, outputRate, numOutputSamples))
        return fail (Failure::inputUnusable, "A sample rate of " + juce::String (reader->sampleRate) + " and a length of " + juce::String (reader->lengthInSamples) + " give no usable output length");

    return removeOutputOnFailure (resampleIntoWav (std::move (reader), *watchedStream, outputFile, outputCreated, outputRate, bitsPerSample, numChannels, numOutputSamples),
                                  outputFile);
}

bool AudioFileConverter::computeOutputSampleCount (double inputSampleRate,
                                                   juce::int64 inputLengthInSamples,
                                                   double outputSampleRate,
                                                   int& numOutputSamples) noexcept
{
    if (! (inputSampleRate > 0.0 && std::isfinite (inputSampleRate))
        || ! (outputSampleRate > 0.0 && std::isfinite (outputSampleRate))
        || inputLengthInSamples < 0)
        return false;

    const auto resamplingRatio = inputSampleRate / outputSampleRate;
    const auto exactCount = (double) inputLengthInSamples / resamplingRatio;

    // Also refuses the infinity that a ratio which underflowed to 0 gives.
    if (! (exactCount < 2147483648.0))
        return false;

    numOutputSamples = (int) exactCount;
    return true;
}
