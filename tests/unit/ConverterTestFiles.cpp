/*
 * Builds the audio files that the converter tests feed in, and takes files apart again so that
 * results can be checked. Most writers here hand float samples to a JUCE format writer, while
 * writePcmWav lays out header and samples itself for shapes that need unused bits or an extensible
 * header. Failure to open, encode or load comes back as false, so a test can assert on the setup
 * before it converts anything. On the checking side, readWav loads a whole file into memory, and
 * its audio can go straight to countRisingZeroCrossings to estimate a tone's frequency. The
 * functions share no state beyond the files themselves.
 */
#include "ConverterTestFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

ScratchFolder::~ScratchFolder()
{
    // The false keeps the deletion from following symbolic links, so a link that a test puts in
    // the folder is removed without touching its target.
    folder.deleteRecursively (false);
}

//==============================================================================
bool writeTestSignal (const juce::File& file,
                      juce::AudioFormat& format,
                      const TestSignal& signal,
                      const juce::StringPairArray& metadata,
                      int qualityOptionIndex)
{
    // A juce::FileOutputStream opens an existing file at its end, so without this an earlier
    // file's bytes would stay in front of the new header.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(),
                                                                             signal.sampleRate,
                                                                             (unsigned int) signal.numChannels,
                                                                             signal.bitsPerSample,
                                                                             metadata,
                                                                             qualityOptionIndex));

    if (writer == nullptr)
        return false;

    // Once createWriterFor succeeds the writer owns the stream and deletes it. Releasing earlier
    // would leak the stream when no writer is made; not releasing would delete it twice.
    stream.release();

    constexpr int blockSize = 4096;
    juce::AudioBuffer<float> block (signal.numChannels, blockSize);

    for (int start = 0; start < signal.numSamples; start += blockSize)
    {
        // The last block may be short: 44100 samples make ten blocks of 4096 and one of 3140.
        const auto numThisTime = juce::jmin (blockSize, signal.numSamples - start);

        for (int channel = 0; channel < signal.numChannels; ++channel)
        {
            const auto frequency = channel == 0 ? 440.0 : 660.0;

            // The phase comes from start + i, the position in the whole signal, so the tone runs
            // on without a jump at block boundaries.
            for (int i = 0; i < numThisTime; ++i)
                block.setSample (channel, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * (start + i) / signal.sampleRate)));
        }

        if (! writer->writeFromAudioSampleBuffer (block, 0, numThisTime))
            return false;
    }

    return true;
}

bool writeTestWav (const juce::File& file, const TestSignal& signal, const juce::StringPairArray& metadata)
{
    juce::WavAudioFormat wav;
    return writeTestSignal (file, wav, signal, metadata);
}

bool writeSamples (const juce::File& file, juce::AudioFormat& format, double sampleRate, int bitsPerSample, const juce::AudioBuffer<float>& samples, int qualityOptionIndex)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, {}, qualityOptionIndex));

    if (writer == nullptr)
        return false;

    stream.release();
    // The writer is destroyed on return, which completes the file, so a caller can read it as soon
    // as this function is back.
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

bool writePcmWav (const juce::File& file, const PcmWavShape& shape, const juce::AudioBuffer<float>& samples)
{
    const auto numChannels = samples.getNumChannels();
    const auto containerBytes = shape.containerBits / 8;
    const auto blockAlign = numChannels * containerBytes;
    const auto unusedBits = shape.containerBits - shape.validBits;
    // The largest positive sample value: 32767 for 16 valid bits, 8388607 for 24.
    const auto largest = (1 << (shape.validBits - 1)) - 1;

    juce::MemoryOutputStream data;

    for (int i = 0; i < samples.getNumSamples(); ++i)
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            // Full scale is largest + 1, so at 16 bits 0.5 becomes 16384 and -1.0 becomes -32768,
            // while 1.0 would be 32768 and is held at 32767.
            const auto value = juce::jlimit (-largest - 1, largest, (int) std::lround (samples.getSample (channel, i) * (largest + 1)));
            // The cast to unsigned comes before the shift, so a negative value keeps its two's
            // complement bits as it moves to the top of the container.
            auto word = (juce::uint32) value << unusedBits;

            // With 20 valid bits in 24 this sets the low four bits, 0xF; with no unused bits the
            // mask is zero and nothing changes.
            if (shape.fillUnusedBits)
                word |= (1u << unusedBits) - 1u;

            // WAV stores 8-bit samples unsigned, with silence at 128. Flipping the top bit turns 0
            // into 128 and -128 into 0.
            if (containerBytes == 1)
                word ^= 0x80;

            // Low byte first, as RIFF requires; sign bits above the container are never written.
            for (int byte = 0; byte < containerBytes; ++byte)
                data.writeByte ((char) (word >> (8 * byte)));
        }
    }

    juce::MemoryOutputStream format;
    format.writeShort ((short) (shape.extensible ? 0xfffe : 1));
    format.writeShort ((short) numChannels);
    format.writeInt ((int) shape.sampleRate);
    format.writeInt ((int) shape.sampleRate * blockAlign);
    format.writeShort ((short) blockAlign);

    if (shape.extensible)
    {
        static const juce::uint8 pcmGuid[] { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        format.writeShort ((short) shape.containerBits);
        // The size of the extension that follows: 2 bytes of valid bits, 4 of mask and 16 of GUID.
        format.writeShort (22);
        format.writeShort ((short) shape.validBits);
        format.writeInt ((int) shape.channelMask);
        format.write (pcmGuid, sizeof (pcmGuid));
    }
    else
    {
        format.writeShort ((short) shape.validBits);
    }

    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    // Counts what follows this field: "WAVE", two 8-byte chunk headers, both bodies and the pad
    // byte. A 16-byte format and 3 data bytes give 4 + 8 + 16 + 8 + 3 + 1 = 40.
    wav.writeInt ((int) (4 + 8 + format.getDataSize() + 8 + data.getDataSize() + (data.getDataSize() & 1)));
    wav.write ("WAVE", 4);
    wav.write ("fmt ", 4);
    wav.writeInt ((int) format.getDataSize());
    wav << format.getMemoryBlock();
    wav.write ("data", 4);
    wav.writeInt ((int) data.getDataSize());
    wav << data.getMemoryBlock();

    // RIFF chunks start at even offsets, so an odd data chunk gets a pad byte that its own size
    // field leaves out.
    if ((data.getDataSize() & 1) != 0)
        wav.writeByte (0);

    return file.replaceWithData (wav.getData(), wav.getDataSize());
}

bool writeWavSamples (const juce::File& file, double sampleRate, int bitsPerSample, const juce::AudioBuffer<float>& samples)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

juce::AudioBuffer<float> makeTone (double frequency, double sampleRate, int numChannels, int numSamples, double amplitude)
{
    juce::AudioBuffer<float> tone (numChannels, numSamples);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto value = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

        for (int channel = 0; channel < numChannels; ++channel)
            tone.setSample (channel, i, value);
    }

    return tone;
}

WavContents readWav (const juce::File& file)
{
    WavContents contents;
    juce::WavAudioFormat wav;
    // The true makes JUCE delete the stream if no reader can be made; otherwise the reader owns
    // it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return contents;

    contents.readable = true;
    contents.sampleRate = reader->sampleRate;
    contents.numChannels = (int) reader->numChannels;
    contents.bitsPerSample = (int) reader->bitsPerSample;
    contents.lengthInSamples = reader->lengthInSamples;
    contents.audio.setSize (contents.numChannels, (int) reader->lengthInSamples);
    reader->read (&contents.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return contents;
}

int countRisingZeroCrossings (const juce::AudioBuffer<float>& audio, int channel, int startSample, int numSamples)
{
    int crossings = 0;

    // Starts one sample in, so the pair compared never reaches before startSample; a span of 0 or
    // 1 samples gives 0. A sample of exactly zero counts as above, so -0.1, 0.0, 0.1 is one
    // crossing.
    for (int i = startSample + 1; i < startSample + numSamples; ++i)
        if (audio.getSample (channel, i - 1) < 0.0f && audio.getSample (channel, i) >= 0.0f)
            ++crossings;

    return crossings;
}

juce::File getMp3Fixture (const juce::String& name)
{
    return juce::File (WAVELIFT_UNIT_TEST_DATA_DIR).getChildFile (name);
}

bool writeTruncatedCopy (const juce::File& source, const juce::File& destination, juce::int64 numBytes)
{
    juce::MemoryBlock bytes;

    // Asking for more bytes than the source holds fails and leaves the destination untouched.
    if (! source.loadFileAsData (bytes) || numBytes > (juce::int64) bytes.getSize())
        return false;

    return destination.replaceWithData (bytes.getData(), (size_t) numBytes);
}

int findChunkId (const juce::MemoryBlock& bytes, const char* chunkId)
{
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    // Compares four bytes at each offset without walking the chunks, so the same letters inside an
    // earlier chunk's body would match first. The result points at the id, and the chunk's size
    // field is 4 bytes further on.
    const auto* found = std::search (begin, end, chunkId, chunkId + 4);
    return found == end ? -1 : (int) (found - begin);
}
