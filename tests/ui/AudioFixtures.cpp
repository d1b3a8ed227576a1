/*
 * Builds small audio files for tests and reads back their format, so that a test can compare what
 * went in with what came out. One path assembles a PCM WAV byte by byte in memory; another renders
 * a sine through whichever JUCE format the caller passes. Both reading functions end in
 * describeReader, which copies the reader's properties into a WavShape, or gives nullopt when
 * there is no reader.
 */
#include "AudioFixtures.h"
#include "audio/AudioFileConverter.h"

namespace AudioFixtures
{
namespace
{
    // The lowest byte goes first: 44100 (0xAC44) in two bytes is appended as 0x44, 0xAC. Bits
    // beyond numBytes are dropped.
    void appendLittleEndian (std::vector<std::uint8_t>& bytes, std::uint32_t value, int numBytes)
    {
        for (int i = 0; i < numBytes; ++i)
            bytes.push_back ((std::uint8_t) (value >> (8 * i)));
    }

    std::optional<WavShape> describeReader (std::unique_ptr<juce::AudioFormatReader> reader)
    {
        if (reader == nullptr)
            return std::nullopt;

        return WavShape { reader->sampleRate, (int) reader->numChannels, (int) reader->bitsPerSample, reader->lengthInSamples };
    }
} // namespace

std::vector<std::uint8_t> makeWavBytes (int sampleRate, int numChannels, int bitsPerSample, size_t totalBytes)
{
    constexpr size_t headerSize = 44;
    const auto blockAlign = (std::uint32_t) (numChannels * bitsPerSample / 8);
    // totalBytes includes the header and must be at least 44, because the subtraction is unsigned.
    // For 10000 bytes of 16-bit stereo this leaves 9956, which is 2489 frames of 4 bytes.
    const auto dataSize = (std::uint32_t) (totalBytes - headerSize);
    jassert (dataSize % blockAlign == 0);

    std::vector<std::uint8_t> bytes { 'R', 'I', 'F', 'F' };
    // The RIFF size leaves out the tag and the size field itself, so 10000 bytes are declared as
    // 9992.
    appendLittleEndian (bytes, (std::uint32_t) totalBytes - 8, 4);
    bytes.insert (bytes.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    appendLittleEndian (bytes, 16, 4);
    appendLittleEndian (bytes, 1, 2);
    appendLittleEndian (bytes, (std::uint32_t) numChannels, 2);
    appendLittleEndian (bytes, (std::uint32_t) sampleRate, 4);
    appendLittleEndian (bytes, (std::uint32_t) sampleRate * blockAlign, 4);
    appendLittleEndian (bytes, blockAlign, 2);
    appendLittleEndian (bytes, (std::uint32_t) bitsPerSample, 2);
    bytes.insert (bytes.end(), { 'd', 'a', 't', 'a' });
    appendLittleEndian (bytes, dataSize, 4);

    // A quiet ramp, so the audio is not all zeros.
    for (std::uint32_t i = 0; i < dataSize; ++i)
        bytes.push_back ((std::uint8_t) ((i * 7) & 0x3f));

    return bytes;
}

bool writeSine (const juce::File& file,
                juce::AudioFormat& format,
                double sampleRate,
                int numChannels,
                int bitsPerSample,
                int numSamples)
{
    // A JUCE file stream opens an existing file at its end, so old contents have to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (stream->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    // A successfully created writer owns the stream, so the unique_ptr must let go to avoid a
    // second delete. On the failure path above it still owns the stream and frees it.
    stream.release();

    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, 0.5f * std::sin ((float) i * 0.05f * (float) (channel + 1)));

    return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);
}

std::optional<WavShape> readWavShape (const std::vector<std::uint8_t>& bytes)
{
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::MemoryInputStream> (bytes.data(), bytes.size(), true);
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), true));

    if (reader != nullptr)
        stream.release();

    return describeReader (std::move (reader));
}

std::optional<WavShape> readShape (const juce::File& file)
{
    juce::AudioFormatManager formats;
    // Uses the converter's own registration, so this reads the formats the converter registers.
    AudioFileConverter::registerFormats (formats);
    return describeReader (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)));
}
} // namespace AudioFixtures
