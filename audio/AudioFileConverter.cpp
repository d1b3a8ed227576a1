#include "AudioFileConverter.h"

#include "AiffCodingsAudioFormat.h"
#include "AudioFormatWithExtensions.h"
#include "FileConversionOutput.h"
#include "LoopShaper.h"
#include "Mp3AudioFormat.h"
#include "OggFlacAudioFormat.h"
#include "OptionalAudioFormats.h"
#include "OwnerOnlyFile.h"
#include "ReadAheadDecoder.h"
#include "ReadOnlyAudioFormat.h"
#include "Resampler.h"
#include "TpdfDither.h"
#include "UsableCores.h"
#include "WatchedInputStream.h"
#include "WavChannelCount.h"
#include "WavCodingsAudioFormat.h"
#include "WavFileStructure.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace
{
using Failure = AudioFileConverter::Failure;
using Outcome = AudioFileConverter::Outcome;
using OutputOpener = std::function<Outcome (ConversionOutput*& output)>;

const juce::String wavFormatName ("WAV file");
const juce::String aiffFormatName ("AIFF file");
const juce::String flacFormatName ("FLAC file");
const juce::String oggFormatName ("Ogg-Vorbis file");
const juce::String opusFormatName ("Opus file");

Outcome fail (Failure failure, const juce::String& reason, juce::int64 outputBytes = 0)
{
    return { failure, reason, outputBytes, {} };
}

bool isSampleSizeJuceReads (int bitsPerSample) noexcept
{
    return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
}

/** Opens the input the way the format manager opens a file (the formats that claim its extension are
    tried in order, and the first reader that one of them opens is taken), on a stream of our own so
    that its reads can be watched. */
std::unique_ptr<juce::AudioFormatReader> createWatchedReader (juce::AudioFormatManager& manager,
                                                              const juce::File& file,
                                                              WatchedInputStream*& watchedStream,
                                                              juce::String& unavailableDecoder,
                                                              const std::function<bool()>& stopCheck)
{
    for (auto* format : manager)
    {
        if (! format->canHandleFile (file))
            continue;

        if (auto* ownFormat = dynamic_cast<ReadOnlyAudioFormat*> (format))
        {
            if (const auto available = ownFormat->checkAvailable(); available.failed())
            {
                unavailableDecoder = available.getErrorMessage();
                continue;
            }
        }

        auto stream = std::make_unique<WatchedInputStream> (file);

        if (stream->failedToOpen())
            continue;

        if (format->getFormatName() == wavFormatName)
        {
            juce::FileInputStream headerStream (file);

            if (WavChannelCount::read (headerStream) > WavChannelCount::maxForJuceReader)
                continue;
        }

        auto* candidateStream = stream.get();
        stream->setStopCheck (stopCheck);

        // The format deletes the stream when it cannot read it, and owns it when it can.
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));

        if (reader == nullptr)
            continue;

        // JUCE's AIFF reader opens any sample size but reads only these: with fewer than 8 bits a frame it
        // divides by a frame size of 0, with other sizes it leaves the samples unwritten.
        if (format->getFormatName() == aiffFormatName && ! isSampleSizeJuceReads ((int) reader->bitsPerSample))
            continue;

        watchedStream = candidateStream;
        return reader;
    }

    return {};
}

/** Whether the input has failed so far, in the way its format shows it. Uncompressed formats read
    exactly the bytes their header promises, so for them running out of data means the file was cut
    short. The FLAC decoder reads only what its frames need and stops at the last one, so it asks for
    more than the file holds only when the file ends inside its audio; JUCE's reader then hands out
    silence instead of saying so. */
juce::String findInputDamage (const juce::AudioFormatReader& reader, const WatchedInputStream& watchedStream)
{
    const auto formatName = reader.getFormatName();

    if (watchedStream.hadReadError())
        return "Reading the input failed";

    if ((formatName == wavFormatName || formatName == aiffFormatName || formatName == WavCodingsAudioFormat::formatName
         || formatName == AiffCodingsAudioFormat::formatName)
        && watchedStream.ranOutOfData())
        return "The input is shorter than its header says";

    if (formatName == flacFormatName && watchedStream.wasAskedPastTheEnd())
        return "The FLAC stream ends before its last frame";

    return {};
}

/** A complete Ogg stream ends with a whole page that carries the end-of-stream flag. JUCE's Vorbis reader
    and libopusfile measure a cut-off file by the last page they find, so without this such a file passes
    for a shorter, complete one. */
bool endsWithACompleteOggPage (const juce::File& file)
{
    constexpr int headerSize = 27;
    constexpr int largestPage = headerSize + 255 + 255 * 255;
    constexpr juce::uint8 endOfStreamFlag = 4;

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return false;

    const auto fileSize = stream.getTotalLength();
    const auto tailSize = (int) juce::jmin (fileSize, (juce::int64) largestPage);
    juce::HeapBlock<juce::uint8> tail ((size_t) tailSize);

    if (! stream.setPosition (fileSize - tailSize) || stream.read (tail, tailSize) != tailSize)
        return false;

    for (int start = tailSize - headerSize; start >= 0; --start)
    {
        const auto* page = tail + start;

        if (page[0] != 'O' || page[1] != 'g' || page[2] != 'g' || page[3] != 'S' || page[4] != 0)
            continue;

        const int numSegments = page[26];

        if (start + headerSize + numSegments > tailSize)
            continue;

        int pageSize = headerSize + numSegments;

        for (int segment = 0; segment < numSegments; ++segment)
            pageSize += page[headerSize + segment];

        if (start + pageSize == tailSize)
            return (page[5] & endOfStreamFlag) != 0;
    }

    return false;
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

Outcome stoppedOutcome()
{
    return fail (Failure::stopped, "The conversion was stopped");
}

Outcome failToWrite (ConversionOutput& output)
{
    return fail (Failure::outputNotWritable, "Cannot write " + output.getFile().getFullPathName() + ": " + output.getLastError());
}

/** Copies the bytes of one file into the output, the rest of the conversion's failures named as such. */
Outcome appendFileBytes (ConversionOutput& output, const juce::File& inputFile, juce::int64 start, juce::int64 numBytes, const std::function<bool()>& shouldStop)
{
    switch (output.appendFrom (inputFile, start, numBytes, shouldStop))
    {
        case ConversionOutput::CopyResult::copied:
            return {};

        case ConversionOutput::CopyResult::readFailed:
            return fail (Failure::inputDamaged, "Could not read all of " + inputFile.getFullPathName());

        case ConversionOutput::CopyResult::writeFailed:
            return failToWrite (output);

        case ConversionOutput::CopyResult::stopped:
            break;
    }

    return stoppedOutcome();
}

/** Copies the input into the output unchanged. */
Outcome copyUnchanged (const juce::File& inputFile, const OutputOpener& openOutput, const std::function<bool()>& shouldStop)
{
    const auto inputSize = inputFile.getSize();
    ConversionOutput* output = nullptr;

    if (auto opened = openOutput (output); ! opened.wasOk())
        return opened;

    if (auto copied = appendFileBytes (*output, inputFile, 0, inputSize, shouldStop); ! copied.wasOk())
        return copied;

    const auto outputSize = output->getFileSize();

    if (outputSize < 0)
        return failToWrite (*output);

    if (outputSize != inputSize)
        return fail (Failure::outputNotWritable, "The copy of " + inputFile.getFullPathName() + " came out short");

    Outcome outcome;
    outcome.outputBytes = inputSize;
    return outcome;
}

/** The header JUCE's WAV writer puts before the samples of this format, for no samples, or nothing when it
    cannot write the format. Nothing but its two sizes depends on the length, so it is made here by a
    writer into memory. */
juce::MemoryBlock getEmptyWavHeader (double sampleRate, int numChannels, int bitsPerSample)
{
    if (numChannels < 1 || numChannels > AudioFileConverter::maxPedalChannels)
        return {};

    auto* stream = new juce::MemoryOutputStream();
    juce::WavAudioFormat wavFormat;
    std::unique_ptr<juce::AudioFormatWriter> writer (wavFormat.createWriterFor (stream, sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    return stream->getMemoryBlock();
}

/** The size of that header, or -1 when the writer cannot write the format. */
juce::int64 getWavHeaderSize (double sampleRate, int numChannels, int bitsPerSample)
{
    const auto header = getEmptyWavHeader (sampleRate, numChannels, bitsPerSample);
    return header.isEmpty() ? -1 : (juce::int64) header.getSize();
}

/** Writes the input's whole frames unchanged after the header the conversion writes for their format: a
    file in the pedal's format whose chunks are not sound reaches the pedal with a clean header. */
Outcome writeFramesWithCleanHeader (const juce::File& inputFile,
                                    const WavFileStructure& structure,
                                    const OutputOpener& openOutput,
                                    double sampleRate,
                                    int bitsPerSample,
                                    int numChannels,
                                    juce::int64 expectedSize,
                                    const std::function<bool()>& shouldStop)
{
    auto header = getEmptyWavHeader (sampleRate, numChannels, bitsPerSample);
    const auto headerSize = (int) header.getSize();
    const auto dataSize = structure.getNumWholeFrames() * numChannels * (bitsPerSample / 8);

    // The writer's header ends with the data chunk's; its RIFF size counts everything after its first 8 bytes.
    if (headerSize < 12 || std::memcmp (header.begin() + headerSize - 8, "data", 4) != 0)
        return fail (Failure::pedalFormatUnsupported, "No WAV header for " + juce::String (bitsPerSample) + " bits and " + juce::String (numChannels) + " channels");

    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (headerSize - 8 + dataSize + (dataSize & 1)));
    const auto dataChunkSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) dataSize);
    header.copyFrom (&riffSize, 4, 4);
    header.copyFrom (&dataChunkSize, headerSize - 4, 4);

    ConversionOutput* output = nullptr;

    if (auto opened = openOutput (output); ! opened.wasOk())
        return opened;

    if (! output->write (header.getData(), header.getSize()))
        return failToWrite (*output);

    // The frames lie inside the file, so a read that comes up short is a failing disk.
    if (auto copied = appendFileBytes (*output, inputFile, structure.getDataStart(), dataSize, shouldStop); ! copied.wasOk())
        return copied;

    if ((dataSize & 1) != 0 && ! output->writeByte (0))
        return failToWrite (*output);

    const auto outputSize = output->getFileSize();

    if (outputSize < 0)
        return failToWrite (*output);

    if (outputSize != expectedSize)
        return fail (Failure::outputNotWritable, output->getFile().getFullPathName() + " holds " + juce::String (outputSize) + " bytes instead of " + juce::String (expectedSize));

    Outcome outcome;
    outcome.outputBytes = expectedSize;
    return outcome;
}

/** The pedal's format, and how the decoded channels reach it: mixed by their layout into one or two
    channels (see ChannelDownmix), and the pedal's further channels stay silent. */
struct OutputFormat
{
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    int numChannels = 0;

    int getNumCarriedChannels() const noexcept { return juce::jmin (2, numChannels); }
};

/** The conversion's output as JUCE's WAV writer sees it: the writer deletes the stream it is given, and
    the output outlives it. */
class WriterStream final : public juce::OutputStream
{
public:
    explicit WriterStream (ConversionOutput& outputToUse)
        : output (outputToUse)
    {
    }

    void flush() override { output.flush(); }
    bool setPosition (juce::int64 newPosition) override { return output.setPosition (newPosition); }
    juce::int64 getPosition() override { return output.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return output.write (data, numBytes); }

private:
    ConversionOutput& output;
};

/** The output file as it is written: JUCE's WAV writer fed with float blocks that it rounds to the
    pedal's word length, with the dither if asked for. */
class WavOutput final
{
public:
    WavOutput (const OutputOpener& opener, const OutputFormat& formatToWrite)
        : openOutput (opener)
        , format (formatToWrite)
        , quantised ((size_t) format.getNumCarriedChannels())
        , channelsToWrite ((size_t) format.numChannels + 1, nullptr)
    {
    }

    Outcome open (bool ditherWhenNarrow)
    {
        if (auto opened = openOutput (output); ! opened.wasOk())
            return opened;

        juce::WavAudioFormat wavFormat;
        writer.reset (wavFormat.createWriterFor (new WriterStream (*output), format.sampleRate, (unsigned int) format.numChannels, format.bitsPerSample, {}, 0));

        if (writer == nullptr)
            return fail (Failure::pedalFormatUnsupported, "No WAV writer for " + juce::String (format.bitsPerSample) + " bits and " + juce::String (format.numChannels) + " channels");

        writesFloats = writer->isFloatingPoint();
        dither = std::make_unique<TpdfDither> (format.bitsPerSample, ditherWhenNarrow);
        return {};
    }

    /** Writes the first numToWrite frames of the carried channels; the pedal's further channels stay silent. */
    Outcome write (const juce::AudioBuffer<float>& block, int numToWrite)
    {
        for (int channel = 0; channel < format.getNumCarriedChannels(); ++channel)
        {
            const auto* samples = block.getReadPointer (channel);

            if (writesFloats)
            {
                channelsToWrite[(size_t) channel] = reinterpret_cast<const int*> (samples);
            }
            else
            {
                auto& words = quantised[(size_t) channel];
                words.resize ((size_t) juce::jmax ((int) words.size(), numToWrite));
                dither->quantise (samples, words.data(), numToWrite);
                channelsToWrite[(size_t) channel] = words.data();
            }
        }

        if (numToWrite > 0 && ! writer->write (channelsToWrite.data(), numToWrite))
            return failToWrite (*output);

        return {};
    }

    Outcome finish (juce::int64 expectedSize)
    {
        if (! writer->flush() || output->getLastError().isNotEmpty())
            return fail (Failure::outputNotWritable, "Cannot complete " + output->getFile().getFullPathName() + ": " + output->getLastError());

        writer.reset();
        const auto outputSize = output->getFileSize();

        if (outputSize < 0)
            return fail (Failure::outputNotWritable, "Cannot complete " + output->getFile().getFullPathName() + ": " + output->getLastError());

        if (outputSize != expectedSize)
            return fail (Failure::outputNotWritable, output->getFile().getFullPathName() + " holds " + juce::String (outputSize) + " bytes instead of " + juce::String (expectedSize));

        Outcome outcome;
        outcome.outputBytes = expectedSize;
        return outcome;
    }

private:
    const OutputOpener& openOutput;
    const OutputFormat format;
    ConversionOutput* output = nullptr;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool writesFloats = false;
    std::unique_ptr<TpdfDither> dither;
    std::vector<std::vector<int>> quantised;
    std::vector<const int*> channelsToWrite;
};

/** Whether the input's samples are already whole steps of the output's word length at its rate, which
    then pass through exactly; anything resampled or decoded to more precision is dithered. */
bool keepsExactSamples (const juce::AudioFormatReader& reader, const OutputFormat& format)
{
    return reader.sampleRate == format.sampleRate && ! reader.usesFloatingPointData && (int) reader.bitsPerSample <= format.bitsPerSample;
}

/** Whether decoding a few blocks ahead on a thread of its own pays, as measured for each format into
    both a 44.1 kHz 16-bit stereo and a 48 kHz 24-bit mono pedal (bench/README.md). Handing every block
    over costs 4 to 32 % more CPU time, which only a second core can give back, and only where the
    decoding and what follows it (resampling, downmix, dither) both have work enough to split: never for
    PCM, whose decoding is a copy, and for FLAC and Opus only where the rate changes. */
bool decodingAheadPays (const juce::AudioFormatReader& reader, const OutputFormat& format)
{
    const auto formatName = reader.getFormatName();

    if (getNumUsableCores() < 2 || formatName == wavFormatName || formatName == aiffFormatName
        || formatName == WavCodingsAudioFormat::formatName || formatName == AiffCodingsAudioFormat::formatName)
        return false;

    if (formatName == flacFormatName || formatName == OggFlacAudioFormat::formatName || formatName == opusFormatName)
        return reader.sampleRate != format.sampleRate;

    return true;
}

/** Streams the reader through the resampler, exactly numOutputSamples samples at the output's rate, and
    hands them to useBlock a block at a time. */
Outcome decodeAndResample (juce::AudioFormatReader& reader,
                           WatchedInputStream& watchedStream,
                           const OutputFormat& format,
                           int numOutputSamples,
                           const std::function<Outcome (const juce::AudioBuffer<float>&, int)>& useBlock)
{
    const auto numCarried = format.getNumCarriedChannels();

    Resampler resampler (reader.sampleRate, format.sampleRate, numCarried);

    if (! resampler.isReady())
        return fail (Failure::inputUnusable, resampler.getError());

    juce::AudioBuffer<float> silence (numCarried, AudioFileConverter::blockSize);
    silence.clear();

    ReadAheadDecoder decoder (
        reader,
        ChannelDownmix (ChannelLayout::of (reader), numCarried),
        AudioFileConverter::blockSize,
        [&reader, &watchedStream]
        {
            return findInputDamage (reader, watchedStream);
        },
        decodingAheadPays (reader, format));
    bool inputEnded = false;
    int numWritten = 0;

    while (numWritten < numOutputSamples)
    {
        if (watchedStream.isStopRequested())
            return stoppedOutcome();

        int numAvailable = 0;
        const juce::AudioBuffer<float>* available = &resampler.getOutput();

        if (! inputEnded)
        {
            const auto numRead = decoder.next();

            // A stop makes the input's reads give nothing, which the decoder takes for damage.
            if (numRead < 0)
                return watchedStream.isStopRequested() ? stoppedOutcome() : fail (Failure::inputDamaged, decoder.getFailure());

            if (numRead > 0)
                numAvailable = resampler.process (decoder.getBlock().getArrayOfReadPointers(), numRead);
            else
                inputEnded = true;
        }

        if (inputEnded)
        {
            numAvailable = resampler.drain();

            // The filter gives the rounded length; the truncated count is never more, but a last
            // sample it does not give is silence rather than a short file.
            if (numAvailable == 0)
            {
                available = &silence;
                numAvailable = silence.getNumSamples();
            }
        }

        if (! resampler.isReady())
            return fail (Failure::inputUnusable, resampler.getError());

        const auto numToWrite = juce::jmin (numAvailable, numOutputSamples - numWritten);

        if (numToWrite > 0)
            if (auto used = useBlock (*available, numToWrite); ! used.wasOk())
                return used;

        numWritten += numToWrite;
    }

    return {};
}

/** Streams the reader through the resampler and the dither into JUCE's WAV writer, exactly
    numOutputSamples samples. */
Outcome resampleIntoWav (juce::AudioFormatReader& reader,
                         WatchedInputStream& watchedStream,
                         const OutputOpener& openOutput,
                         const OutputFormat& format,
                         int numOutputSamples,
                         juce::int64 expectedSize)
{
    WavOutput output (openOutput, format);

    if (auto opened = output.open (! keepsExactSamples (reader, format)); ! opened.wasOk())
        return opened;

    const auto decoded = decodeAndResample (reader, watchedStream, format, numOutputSamples, [&output] (const juce::AudioBuffer<float>& block, int numSamples)
                                            {
                                                return output.write (block, numSamples);
                                            });

    if (! decoded.wasOk())
        return decoded;

    return output.finish (expectedSize);
}

/** The size of a WAV file of numFrames frames in the pedal's format: the writer pads the samples to an
    even length. */
juce::int64 getWavFileSize (juce::int64 headerSize, const OutputFormat& format, juce::int64 numFrames)
{
    const auto dataSize = numFrames * format.numChannels * (format.bitsPerSample / 8);
    return headerSize + dataSize + (dataSize & 1);
}

Outcome failShaping (const LoopShaper::Status& status, juce::int64 outputBytes = 0)
{
    switch (status.problem)
    {
        case LoopShaper::Problem::nothingLeft:
            return fail (Failure::inputTooShort, status.reason);

        case LoopShaper::Problem::tooLarge:
            return fail (Failure::outputTooLarge, status.reason, outputBytes);

        case LoopShaper::Problem::scratchFailed:
            return fail (Failure::outputNotWritable, status.reason);

        case LoopShaper::Problem::tooShortToMeasure:
            return fail (Failure::inputTooShort, status.reason);

        case LoopShaper::Problem::stopped:
            return stoppedOutcome();

        case LoopShaper::Problem::unsupported:
        case LoopShaper::Problem::tooQuiet:
        case LoopShaper::Problem::stretchOutOfRange:
        case LoopShaper::Problem::lengthUnusable:
        case LoopShaper::Problem::none:
            break;
    }

    return fail (Failure::inputUnusable, status.reason);
}

/** Decodes the input into the shaper's scratch file, shapes it, and writes the output only once its
    length is known and fits the limit. */
Outcome shapeIntoWav (juce::AudioFormatReader& reader,
                      WatchedInputStream& watchedStream,
                      const OutputOpener& openOutput,
                      const juce::File& scratchBase,
                      const OutputFormat& format,
                      int numDecodedSamples,
                      juce::int64 headerSize,
                      juce::int64 sizeLimit,
                      const LoopShaping& shaping)
{
    const auto frameSize = (juce::int64) format.numChannels * (format.bitsPerSample / 8);
    const auto maxOutputFrames = juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (sizeLimit - headerSize) / frameSize);
    const auto quantisationStep = format.bitsPerSample < 32 ? std::ldexp (1.0, 1 - format.bitsPerSample) : 0.0;

    LoopShaper shaper (shaping, format.sampleRate, format.getNumCarriedChannels(), numDecodedSamples, quantisationStep, scratchBase, maxOutputFrames);
    shaper.setStopCheck ([&watchedStream]
                         {
                             return watchedStream.isStopRequested();
                         });

    if (const auto started = shaper.startDecoding(); started.failed())
        return failShaping (started);

    // Frames the shaping leaves out at the end are never decoded. The resampler gives each frame only once
    // it has all the input that frame depends on, so the frames kept are those of a decoding to the end.
    LoopShaper::Status shaperStatus;
    const auto decoded = decodeAndResample (reader, watchedStream, format, (int) shaper.getNumFramesToDecode(), [&] (const juce::AudioBuffer<float>& block, int numSamples)
                                            {
                                                shaperStatus = shaper.addDecoded (block.getArrayOfReadPointers(), numSamples);
                                                return shaperStatus.failed() ? fail (Failure::outputNotWritable, shaperStatus.reason) : Outcome();
                                            });

    if (shaperStatus.failed())
        return failShaping (shaperStatus, getWavFileSize (headerSize, format, shaper.getOutputLength()));

    if (! decoded.wasOk())
        return decoded;

    if (watchedStream.isStopRequested())
        return stoppedOutcome();

    if (const auto finished = shaper.finishDecoding(); finished.failed())
        return failShaping (finished, getWavFileSize (headerSize, format, shaper.getOutputLength()));

    const auto outputSize = getWavFileSize (headerSize, format, shaper.getOutputLength());

    if (outputSize > sizeLimit)
        return fail (Failure::outputTooLarge, "The shaped output of " + juce::String (outputSize) + " bytes would be larger than " + juce::String (sizeLimit), outputSize);

    WavOutput output (openOutput, format);

    if (auto opened = output.open (! keepsExactSamples (reader, format) || shaper.altersSamples()); ! opened.wasOk())
        return opened;

    juce::AudioBuffer<float> block (format.getNumCarriedChannels(), AudioFileConverter::blockSize);

    for (juce::int64 position = 0; position < shaper.getOutputLength();)
    {
        if (watchedStream.isStopRequested())
            return stoppedOutcome();

        const auto numThisTime = (int) juce::jmin ((juce::int64) AudioFileConverter::blockSize, shaper.getOutputLength() - position);

        if (const auto read = shaper.readOutput (block, numThisTime); read.failed())
            return failShaping (read);

        if (auto written = output.write (block, numThisTime); ! written.wasOk())
            return written;

        position += numThisTime;
    }

    auto outcome = output.finish (outputSize);
    outcome.shaping = shaper.getResult();
    return outcome;
}

/** What is refused before the input is opened. */
Outcome checkRequest (const juce::File& inputFile, const LoopShaping& shaping)
{
    if (! inputFile.existsAsFile())
        return fail (Failure::inputMissing, "No file at " + inputFile.getFullPathName());

    if (! shaping.isEmpty())
        if (const auto checked = LoopShaper::check (shaping); checked.failed())
            return failShaping (checked);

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
    registerFormats (formatManager);
}

AudioFileConverter::~AudioFileConverter()
{
    formatManager.clearFormats();
}

void AudioFileConverter::registerFormats (juce::AudioFormatManager& manager)
{
    // Each format that shares an extension with an earlier one reads only what the earlier one refused.
    // Ours for WAV and AIFF come first, as JUCE's take a file of unfilled sizes for one of billions of
    // samples, and PCM in wider containers for one of the wrong frame size; they open nothing JUCE's read
    // in full.
    manager.registerFormat (new WavCodingsAudioFormat(), false);
    manager.registerFormat (new AiffCodingsAudioFormat(), false);
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new AudioFormatWithExtensions (std::make_unique<juce::AiffAudioFormat>(), { ".aiff", ".aif", ".aifc" }), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
    manager.registerFormat (OptionalAudioFormats::createVorbisFormat (std::make_unique<AudioFormatWithExtensions> (std::make_unique<juce::OggVorbisAudioFormat>(), juce::StringArray { ".ogg", ".oga" })), false);
    manager.registerFormat (new OggFlacAudioFormat(), false);
    manager.registerFormat (OptionalAudioFormats::createMp3Format (std::make_unique<Mp3AudioFormat>()), false);
    OptionalAudioFormats::registerFormats (manager);
}

bool AudioFileConverter::convertToWav (juce::String inputPath, juce::String outputPath, float sampleRate, int bitsPerSample, int numChannels)
{
    return convert (inputPath, outputPath, sampleRate, bitsPerSample, numChannels).wasOk();
}

AudioFileConverter::Outcome AudioFileConverter::convert (const juce::String& inputPath,
                                                         const juce::String& outputPath,
                                                         float sampleRate,
                                                         int bitsPerSample,
                                                         int numChannels,
                                                         juce::int64 sizeLimit,
                                                         const LoopShaping& shaping)
{
    const juce::File outputFile (outputPath);

    if (auto refused = checkRequest (juce::File (inputPath), shaping); ! refused.wasOk())
        return refused;

    // Whatever an earlier conversion left goes first, so that a refused input leaves no file behind
    // that could pass for its phrase. The output is made again only once the input has been judged.
    outputFile.deleteFile();

    std::unique_ptr<FileConversionOutput> fileOutput;
    const OutputOpener createOutput = [&outputFile, &fileOutput] (ConversionOutput*& output)
    {
        if (const auto created = recreateOwnerOnlyFile (outputFile); created.failed())
            return fail (Failure::outputNotWritable, created.getErrorMessage());

        fileOutput = std::make_unique<FileConversionOutput> (outputFile);

        if (fileOutput->failedToOpen())
            return fail (Failure::outputNotWritable, "Cannot open " + outputFile.getFullPathName() + ": " + fileOutput->getLastError());

        output = fileOutput.get();
        return Outcome();
    };

    auto outcome = convertInto (inputPath, createOutput, outputFile, sampleRate, bitsPerSample, numChannels, sizeLimit, shaping);

    // Closed before it is removed, which Windows needs.
    fileOutput.reset();
    return removeOutputOnFailure (outcome, outputFile);
}

AudioFileConverter::Outcome AudioFileConverter::convert (const juce::String& inputPath,
                                                         ConversionOutput& output,
                                                         const juce::File& scratchBase,
                                                         float sampleRate,
                                                         int bitsPerSample,
                                                         int numChannels,
                                                         juce::int64 sizeLimit,
                                                         const LoopShaping& shaping)
{
    if (auto refused = checkRequest (juce::File (inputPath), shaping); ! refused.wasOk())
        return refused;

    const OutputOpener useOutput = [&output] (ConversionOutput*& opened)
    {
        opened = &output;
        return Outcome();
    };

    return convertInto (inputPath, useOutput, scratchBase, sampleRate, bitsPerSample, numChannels, sizeLimit, shaping);
}

AudioFileConverter::Outcome AudioFileConverter::convertInto (const juce::String& inputPath,
                                                             const OutputOpener& openOutput,
                                                             const juce::File& scratchBase,
                                                             float sampleRate,
                                                             int bitsPerSample,
                                                             int numChannels,
                                                             juce::int64 sizeLimit,
                                                             const LoopShaping& shaping)
{
    const juce::File inputFile (inputPath);
    const bool shapes = ! shaping.isEmpty();
    WatchedInputStream* watchedStream = nullptr;
    juce::String unavailableDecoder;
    auto reader = createWatchedReader (formatManager, inputFile, watchedStream, unavailableDecoder, stopCheck);

    // A reader that scans the whole file as it opens gives up when a stop empties its reads.
    if (stopCheck != nullptr && stopCheck())
        return stoppedOutcome();

    if (reader == nullptr && unavailableDecoder.isNotEmpty())
        return fail (Failure::decoderUnavailable, unavailableDecoder);

    if (reader == nullptr)
        return fail (Failure::inputNotReadable, "No registered format reads " + inputPath);

    // A format's reader may hand over to another format's (JUCE's WAV reader does for Vorbis inside WAV):
    // the extension must still belong to the format that actually reads the file.
    const auto extensionNamesReader = [&]
    {
        for (auto* format : formatManager)
            if (format->getFormatName() == reader->getFormatName() && format->canHandleFile (inputFile))
                return true;

        return false;
    };

    if (! extensionNamesReader())
        return fail (Failure::inputNotReadable, "The extension of " + inputPath + " does not name the format that reads it, " + reader->getFormatName());

    watchedStream->startWatchingForEndOfData();

    // Where the header declares the length (PCM and FLAC), a length of 0 is a whole file that is empty;
    // an Ogg stream's length comes from its last page, and one that gives none is cut short.
    const auto formatName = reader->getFormatName();
    const auto lengthIsDeclared = formatName == wavFormatName || formatName == aiffFormatName || formatName == flacFormatName
                                  || formatName == WavCodingsAudioFormat::formatName || formatName == AiffCodingsAudioFormat::formatName;

    if (reader->lengthInSamples == 0 && lengthIsDeclared)
        return fail (Failure::inputTooShort, "The input holds no audio frames");

    if (reader->lengthInSamples <= 0)
        return fail (Failure::inputDamaged, "The input holds no audio");

    // A header may claim any channel count, and JUCE's WAV reader takes it as a signed 16-bit number: a
    // count beyond what any file holds is damage, and JUCE's own reading would index its channels with it.
    if (reader->numChannels < 1 || reader->numChannels > maxInputChannels)
        return fail (Failure::inputDamaged, "The input claims " + juce::String ((juce::int64) reader->numChannels) + " channels");

    if ((reader->getFormatName() == oggFormatName || reader->getFormatName() == opusFormatName || reader->getFormatName() == OggFlacAudioFormat::formatName)
        && ! endsWithACompleteOggPage (inputFile))
        return fail (Failure::inputDamaged, "The Ogg stream ends before its last page");

    const OutputFormat format { (double) sampleRate, bitsPerSample, numChannels };

    const auto inPedalFormat = ! shapes
                               && reader->getFormatName() == wavFormatName
                               && reader->sampleRate == format.sampleRate
                               && (int) reader->numChannels == numChannels
                               && (int) reader->bitsPerSample == bitsPerSample;
    const auto structure = inPedalFormat ? std::optional<WavFileStructure> (inputFile) : std::nullopt;

    // Frames in the very coding the conversion would write, behind chunks that are not sound (a wrong RIFF
    // size, a partial last frame, bytes after the last chunk): the same frames with a clean header.
    if (structure && structure->holdsSamplesOf (format.sampleRate, bitsPerSample, numChannels) && ! structure->isSound() && ! structure->isDataCutShort())
    {
        const auto headerSize = getWavHeaderSize (format.sampleRate, numChannels, bitsPerSample);

        if (headerSize < 0)
            return fail (Failure::pedalFormatUnsupported, "No WAV writer for " + juce::String (bitsPerSample) + " bits and " + juce::String (numChannels) + " channels");

        const auto outputSize = getWavFileSize (headerSize, format, structure->getNumWholeFrames());

        if (outputSize > sizeLimit)
            return fail (Failure::outputTooLarge, "The output of " + juce::String (outputSize) + " bytes would be larger than " + juce::String (sizeLimit), outputSize);

        reader.reset();
        return writeFramesWithCleanHeader (inputFile, *structure, openOutput, format.sampleRate, bitsPerSample, numChannels, outputSize, stopCheck);
    }

    // A sound file in that coding goes to the pedal as it is, chunks and all.
    if (structure && structure->holdsSamplesOf (format.sampleRate, bitsPerSample, numChannels) && structure->isSound())
    {
        const auto inputSize = inputFile.getSize();

        if (inputSize > sizeLimit)
            return fail (Failure::outputTooLarge, "A copy of " + juce::String (inputSize) + " bytes is larger than " + juce::String (sizeLimit), inputSize);

        if (! canReadLastFrame (*reader, *watchedStream))
            return fail (Failure::inputDamaged, "The input is shorter than its header says");

        reader.reset();
        return copyUnchanged (inputFile, openOutput, stopCheck);
    }

    int numOutputSamples = 0;

    if (! computeOutputSampleCount (reader->sampleRate, reader->lengthInSamples, format.sampleRate, numOutputSamples))
        return fail (Failure::inputUnusable, "A sample rate of " + juce::String (reader->sampleRate) + " and a length of " + juce::String (reader->lengthInSamples) + " give no usable output length");

    if (numOutputSamples == 0)
        return fail (Failure::inputTooShort, "The input's " + juce::String (reader->lengthInSamples) + " samples at " + juce::String (reader->sampleRate) + " Hz give no sample at " + juce::String (format.sampleRate) + " Hz");

    const auto headerSize = getWavHeaderSize (format.sampleRate, numChannels, bitsPerSample);

    if (headerSize < 0)
        return fail (Failure::pedalFormatUnsupported, "No WAV writer for " + juce::String (bitsPerSample) + " bits and " + juce::String (numChannels) + " channels");

    // A shaped output's size is known here only when its length is; a trim can only shrink it, so an input
    // to be trimmed is judged once the trim is found, and then before the output is created.
    const auto knownLength = shapes ? LoopShaper::getLengthKnownBeforeDecoding (shaping, format.sampleRate, numOutputSamples)
                                    : std::optional<juce::int64> (numOutputSamples);

    if (knownLength && *knownLength > std::numeric_limits<int>::max())
        return fail (Failure::inputUnusable, "The shaped length of " + juce::String (*knownLength) + " frames does not fit a WAV file");

    if (knownLength && shapes && *knownLength <= 0)
        return fail (Failure::inputTooShort,
                     shaping.length ? juce::String (shaping.length->bars) + " bars at " + juce::String (shaping.length->beatsPerMinute) + " beats per minute give no frame at " + juce::String (format.sampleRate) + " Hz"
                                    : "A crossfade of " + juce::String (shaping.crossfadeMilliseconds) + " ms needs a phrase of at least twice as long; it has "
                                          + juce::String ((double) numOutputSamples * 1000.0 / format.sampleRate, 1) + " ms");

    // Without a trim the stretch's ratio is known now, and one the stretcher cannot do costs no decoding.
    if (shapes && ! shaping.trimBelowDecibels)
        if (const auto checked = LoopShaper::checkStretchRatio (shaping, format.sampleRate, numOutputSamples); checked.failed())
            return fail (Failure::shapingOutOfRange, checked.reason);

    const auto outputSize = getWavFileSize (headerSize, format, knownLength.value_or (0));

    if (knownLength && outputSize > sizeLimit)
        return fail (Failure::outputTooLarge, "The output of " + juce::String (outputSize) + " bytes would be larger than " + juce::String (sizeLimit), outputSize);

    if (shapes)
        return shapeIntoWav (*reader, *watchedStream, openOutput, scratchBase, format, numOutputSamples, headerSize, sizeLimit, shaping);

    return resampleIntoWav (*reader, *watchedStream, openOutput, format, numOutputSamples, outputSize);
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

    constexpr auto largestCount = (juce::uint64) std::numeric_limits<int>::max();
    constexpr auto largestWholeRate = 4294967295.0;

    const auto isWholeRate = [] (double rate)
    {
        return rate <= largestWholeRate && rate == std::floor (rate);
    };

    if (isWholeRate (inputSampleRate) && isWholeRate (outputSampleRate))
    {
        // floor (n * R / r) in integers, split at whole multiples of r so that no product exceeds r * R,
        // which fits 64 bits: a quotient of two doubles can land just below a whole count and lose a frame.
        const auto inputRate = (juce::uint64) inputSampleRate;
        const auto outputRate = (juce::uint64) outputSampleRate;
        const auto inputLength = (juce::uint64) inputLengthInSamples;
        const auto wholePeriods = inputLength / inputRate;

        if (wholePeriods > largestCount / outputRate)
            return false;

        const auto count = wholePeriods * outputRate + (inputLength % inputRate) * outputRate / inputRate;

        if (count > largestCount)
            return false;

        numOutputSamples = (int) count;
        return true;
    }

    // A fractional rate (AIFF stores its rate as a floating point number): multiplying first leaves only the
    // rounding of the one division. This also refuses the infinity that a tiny rate gives.
    const auto exactCount = (double) inputLengthInSamples * outputSampleRate / inputSampleRate;

    if (! (exactCount < 2147483648.0))
        return false;

    numOutputSamples = (int) exactCount;
    return true;
}
