#include "Mp3Reader.h"

#include "DecodedFrames.h"

#include <cstdio>
#include <mpg123.h>
#include <mutex>

namespace
{
constexpr const char* mp3FormatName = "MP3 file";

/** Samples of each channel asked of the decoder in one go. */
constexpr int decodeBlockSize = 4096;

mpg123_ssize_t readFromStream (void* handle, void* buffer, size_t numBytes)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    const auto numRead = stream->read (buffer, (int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max()));
    return numRead < 0 ? -1 : (mpg123_ssize_t) numRead;
}

off_t seekInStream (void* handle, off_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (handle);
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream->getPosition();
    else if (whence == SEEK_END)
        target += stream->getTotalLength();
    else if (whence != SEEK_SET)
        return -1;

    if (target < 0 || ! stream->setPosition (target))
        return -1;

    return (off_t) stream->getPosition();
}
} // namespace

//==============================================================================
struct Mp3Reader::Decoder
{
    Decoder()
    {
        static std::once_flag libraryReady;
        std::call_once (libraryReady, []
                        {
                            mpg123_init();
                        });

        handle = mpg123_new (nullptr, nullptr);
    }

    ~Decoder()
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    mpg123_handle* handle = nullptr;
    long rate = 0;
    int channels = 0;
};

//==============================================================================
Mp3Reader::Mp3Reader (juce::InputStream* sourceStream)
    : juce::AudioFormatReader (sourceStream, mp3FormatName)
    , decoder (std::make_unique<Decoder>())
{
    auto* handle = decoder->handle;

    if (handle == nullptr || input == nullptr)
        return;

    // Gapless decoding is the point of this reader; messages on the terminal are not.
    mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);

    // Floating point at the stream's own rate and channel count, so that nothing is lost or converted
    // before the resampler.
    mpg123_format_none (handle);

    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);

    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    if (mpg123_replace_reader_handle (handle, readFromStream, seekInStream, nullptr) != MPG123_OK
        || mpg123_open_handle (handle, input) != MPG123_OK)
        return;

    int encoding = 0;

    if (mpg123_getformat (handle, &decoder->rate, &decoder->channels, &encoding) != MPG123_OK
        || encoding != MPG123_ENC_FLOAT_32 || decoder->rate <= 0 || decoder->channels < 1 || decoder->channels > 2)
        return;

    // The channel count is settled by the first frame. Every rate stays allowed: a later frame at another
    // rate then comes back as a new format, which is refused as damage, where a single allowed rate would
    // make the library print a complaint of its own on the terminal.
    mpg123_format_none (handle);

    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (handle, rates[i], decoder->channels, MPG123_ENC_FLOAT_32);

    // A LAME tag gives the exact length, delay and padding. Without one the frames are counted, which
    // reads the headers of the whole stream but decodes nothing.
    long encoderDelay = -1;
    double unused = 0.0;

    if (mpg123_getstate (handle, MPG123_ENC_DELAY, &encoderDelay, &unused) != MPG123_OK || encoderDelay < 0)
        if (mpg123_scan (handle) != MPG123_OK)
            return;

    const auto length = mpg123_length (handle);
    mpg123_frameinfo frameInfo {};

    if (length < 0 || mpg123_info (handle, &frameInfo) != MPG123_OK)
        return;

    // The polyphase filter banks of the encoder and the decoder together, as ISO 11172-3 defines them.
    constexpr long polyphaseFilterBankDelay = 481;

    if (encoderDelay < 0 && (frameInfo.layer == 1 || frameInfo.layer == 2))
        leadingSamples = polyphaseFilterBankDelay;

    if (length <= leadingSamples)
        return;

    sampleRate = (double) decoder->rate;
    numChannels = (unsigned int) decoder->channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = (juce::int64) length - leadingSamples;
    nextSample = 0;

    if (mpg123_tell (handle) != (off_t) leadingSamples && mpg123_seek (handle, (off_t) leadingSamples, SEEK_SET) != (off_t) leadingSamples)
        return;

    open = true;
}

Mp3Reader::~Mp3Reader()
{
    // The decoder reads through the stream until it is closed, and the base class deletes the stream.
    decoder.reset();
}

bool Mp3Reader::readSamples (int* const* destChannels,
                             int numDestChannels,
                             int startOffsetInDestBuffer,
                             juce::int64 startSampleInFile,
                             int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (! open)
        return false;

    if (startSampleInFile != nextSample)
    {
        const auto position = (off_t) (startSampleInFile + leadingSamples);

        if (mpg123_seek (decoder->handle, position, SEEK_SET) != position)
        {
            nextSample = -1;
            return false;
        }

        nextSample = startSampleInFile;
    }

    return decodeInto (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
}

bool Mp3Reader::decodeInto (int* const* destChannels, int numDestChannels, int startOffset, int numSamples)
{
    const auto channels = decoder->channels;
    interleaved.resize ((size_t) (decodeBlockSize * channels));
    int done = 0;

    while (done < numSamples)
    {
        const auto wanted = juce::jmin (decodeBlockSize, numSamples - done);
        size_t bytesDecoded = 0;
        const auto result = mpg123_read (decoder->handle, interleaved.data(), (size_t) (wanted * channels) * sizeof (float), &bytesDecoded);
        const auto framesDecoded = juce::jmin (wanted, (int) (bytesDecoded / (sizeof (float) * (size_t) channels)));

        DecodedFrames::copyInterleaved (interleaved.data(), channels, 0, framesDecoded, destChannels, numDestChannels, startOffset + done);

        done += framesDecoded;
        nextSample += framesDecoded;

        if (result == MPG123_NEW_FORMAT)
        {
            long rate = 0;
            int newChannels = 0, encoding = 0;

            if (mpg123_getformat (decoder->handle, &rate, &newChannels, &encoding) != MPG123_OK
                || rate != decoder->rate || newChannels != channels)
                break;
        }
        else if (result != MPG123_OK || framesDecoded == 0)
        {
            // MPG123_DONE before the announced length, or damage the decoder could not get past.
            break;
        }
    }

    if (done == numSamples)
        return true;

    DecodedFrames::clear (destChannels, numDestChannels, startOffset + done, startOffset + numSamples);
    return false;
}
