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
    : juce::AudioFormat (formatToWrap->getFormatName(), formatToWrap->getFileExtensions())
    , wrapped (std::move (formatToWrap))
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

    if (own == nullptr || FfmpegLibraries::load().failed())
    {
        if (own != nullptr)
            return own.release();

        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    const auto ownRate = own->sampleRate;
    const auto ownChannels = own->numChannels;
    const auto ownLength = own->lengthInSamples;
    const auto ownLayout = ChannelLayout::of (*own).getDescription();
    releaseWithoutStream (own);

    // Each reader reads from where the stream was handed over.
    if (sourceStream->setPosition (start))
    {
        auto reader = std::make_unique<FfmpegReader> (sourceStream, family.formatName, family.demuxers, family.decoders, ownLength);

        if (reader->isOpen() && reader->sampleRate == ownRate && reader->numChannels == ownChannels && reader->lengthInSamples == ownLength
            && reader->describeChannels().getDescription() == ownLayout)
            return reader.release();

        releaseWithoutStream (reader);
    }

    if (! sourceStream->setPosition (start))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return wrapped->createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* FfmpegPreferredAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int)
{
    return nullptr;
}
