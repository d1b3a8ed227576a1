#include "FfmpegPreferredAudioFormat.h"

#include "ChannelLayout.h"
#include "FfmpegLibraries.h"
#include "FfmpegReader.h"

namespace
{
/** Deletes a reader but not the stream it reads. */
template <typename Reader>
void releaseWithoutStream (std::unique_ptr<Reader>& reader)
{
    reader->input = nullptr;
    reader.reset();
}
} // namespace

FfmpegPreferredAudioFormat::FfmpegPreferredAudioFormat (std::unique_ptr<juce::AudioFormat> formatToWrap, const FfmpegAudioFormat::Family& ffmpegFamily)
    : WrappedAudioFormat (std::move (formatToWrap))
    , family (ffmpegFamily)
{
}

FfmpegPreferredAudioFormat::~FfmpegPreferredAudioFormat() = default;

juce::AudioFormatReader* FfmpegPreferredAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto start = sourceStream->getPosition();
    std::unique_ptr<juce::AudioFormatReader> own (wrapped->createReaderFor (sourceStream, false));

    if (own == nullptr)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    if (FfmpegLibraries::load().failed())
        return own.release();

    // The format's own reader stays open, so that a file FFmpeg does not take is not opened twice: it goes on
    // from where it had left the stream.
    const auto ownPosition = sourceStream->getPosition();

    if (sourceStream->setPosition (start))
    {
        auto reader = std::make_unique<FfmpegReader> (sourceStream, family.formatName, family.demuxers, family.decoders, own->lengthInSamples);

        if (reader->isOpen() && reader->sampleRate == own->sampleRate && reader->numChannels == own->numChannels
            && reader->lengthInSamples == own->lengthInSamples
            && reader->describeChannels().getDescription() == ChannelLayout::of (*own).getDescription())
        {
            releaseWithoutStream (own);
            return reader.release();
        }

        releaseWithoutStream (reader);
    }

    if (sourceStream->setPosition (ownPosition))
        return own.release();

    // Neither reader can go on where the stream cannot go back.
    if (! deleteStreamIfOpeningFails)
        own->input = nullptr;

    return nullptr;
}
