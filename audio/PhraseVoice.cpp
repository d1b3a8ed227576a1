/*
 * Hands phrases from the message thread to the audio thread as numbered requests and renders the
 * current one into the device's outputs. play and stop switch the atomic requested pointer;
 * renderNextBlock picks it up at each device block, carries on from its own position and reports
 * back through finishedId and playPosition. The requests belong to the message thread, which frees
 * old ones in play, stop and releaseUnusedRequests.
 */
#include "PhraseVoice.h"

// The interpolators are counted from the member phrase, as phraseToPlay has been moved from by
// then, so phrase must stay declared before them. Each channel needs its own because an
// interpolator keeps recent samples.
PhraseVoice::Request::Request (std::shared_ptr<const PlayablePhrase> phraseToPlay, juce::uint64 requestId)
    : phrase (std::move (phraseToPlay))
    , id (requestId)
    , interpolators ((size_t) phrase->getNumChannels())
{
}

PhraseVoice::PhraseVoice() = default;

PhraseVoice::~PhraseVoice()
{
    // The owner removes this callback from its device first, so nothing reads the requests any more.
    requested = nullptr;
}

//==============================================================================
void PhraseVoice::play (std::shared_ptr<const PlayablePhrase> phrase, bool shouldLoop)
{
    jassert (phrase != nullptr && phrase->getNumFrames() > 0);
    // Set before the request is published, so the audio thread cannot start the new phrase with
    // the previous loop setting.
    looping = shouldLoop;
    // Ids start at 1, so 0 in finishedId and currentId matches no request, and the same phrase
    // played again counts as a new start.
    requests.push_back (std::make_unique<Request> (std::move (phrase), nextRequestId++));
    requested = requests.back().get();
    releaseUnusedRequests();
}

void PhraseVoice::stop()
{
    requested = nullptr;
    releaseUnusedRequests();
}

bool PhraseVoice::isPlaying() const noexcept
{
    const auto* request = requested.load();
    return request != nullptr && finishedId.load() != request->id;
}

int PhraseVoice::getPlayPosition() const noexcept
{
    const auto* request = requested.load();
    const auto positionAndId = playPosition.load();

    if (request == nullptr || (juce::uint32) positionAndId != (juce::uint32) request->id)
        return 0;

    return (int) (positionAndId >> 32);
}

std::shared_ptr<const PlayablePhrase> PhraseVoice::getPhrase() const
{
    return requests.empty() ? nullptr : requests.back()->phrase;
}

void PhraseVoice::releaseUnusedRequests()
{
    // The newest stays, so that getPhrase can answer; any other goes once the audio thread does not
    // hold it. The audio thread publishes what it holds before it checks that it is still requested
    // (see acquireRequest), so a request seen here as neither requested nor in use is never read again.
    const auto* current = requested.load();

    for (auto it = requests.begin(); it != requests.end();)
    {
        const auto* request = it->get();

        if (request != current && request != requests.back().get() && request != inUse.load())
            it = requests.erase (it);
        else
            ++it;
    }
}

//==============================================================================
PhraseVoice::Request* PhraseVoice::acquireRequest() noexcept
{
    for (;;)
    {
        // The pointer is published in inUse, then checked again. If requested changed between the
        // load and the store, the message thread may have missed inUse and freed the request, so
        // the loop takes the new pointer instead of returning the old one.
        auto* request = requested.load();
        inUse = request;

        if (requested.load() == request)
            return request;
    }
}

void PhraseVoice::renderNextBlock (float* const* outputs, int numOutputs, int numFrames) noexcept
{
    // Clearing first makes silence the default: with no request, a finished one, or the rest of a
    // block after a phrase played once.
    for (int channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr)
            juce::FloatVectorOperations::clear (outputs[channel], numFrames);

    if (auto* request = acquireRequest())
    {
        if (request->id != currentId)
        {
            currentId = request->id;
            position = 0;
            currentRatio = 0.0;
        }

        if (finishedId.load() != request->id)
            renderRequest (*request, outputs, numOutputs, numFrames);
    }

    inUse = nullptr;
}

void PhraseVoice::renderRequest (Request& request, float* const* outputs, int numOutputs, int numFrames) noexcept
{
    const auto& samples = request.phrase->getSamples();
    const auto phraseFrames = (juce::int64) samples.getNumSamples();
    const auto phraseChannels = samples.getNumChannels();
    const auto shouldLoop = looping.load();
    // Phrase frames consumed per output frame: 44100 Hz on a 48000 Hz device gives 0.91875, so 480
    // output frames take about 441.
    const auto ratio = request.phrase->getSampleRate() / outputSampleRate.load();

    jassert (position >= 0 && position < phraseFrames);

    // Output channels beyond the phrase's own repeat its channels: a mono phrase sounds on both sides.
    const auto renderedChannels = juce::jmin (numOutputs, phraseChannels);

    if (ratio == 1.0)
    {
        int written = 0;

        while (written < numFrames)
        {
            // A run ends where the block or the phrase does. At position 900 of 1000 with a block
            // of 256, the first run copies 100 frames; looping then copies 156 from frame 0, while
            // playing once leaves those 156 silent.
            const auto run = (int) juce::jmin ((juce::int64) (numFrames - written), phraseFrames - position);

            for (int channel = 0; channel < renderedChannels; ++channel)
                if (outputs[channel] != nullptr)
                    juce::FloatVectorOperations::copy (outputs[channel] + written, samples.getReadPointer (channel, (int) position), run);

            written += run;
            position += run;

            if (position == phraseFrames)
            {
                position = 0;

                if (! shouldLoop)
                {
                    finishedId = request.id;
                    break;
                }
            }
        }
    }
    else
    {
        if (ratio != currentRatio)
        {
            for (auto& interpolator : request.interpolators)
                interpolator.reset();

            currentRatio = ratio;
        }

        const auto available = (int) (phraseFrames - position);
        // With the phrase's length here, the interpolator steps back to the start when the
        // available frames run out; with 0 it is fed silence past the end.
        const auto wrapAround = shouldLoop ? (int) phraseFrames : 0;
        int used = 0;

        for (int channel = 0; channel < renderedChannels; ++channel)
            if (outputs[channel] != nullptr)
                used = request.interpolators[(size_t) channel].process (ratio,
                                                                        samples.getReadPointer (channel, (int) position),
                                                                        outputs[channel],
                                                                        numFrames,
                                                                        available,
                                                                        wrapAround);

        position += used;

        if (position >= phraseFrames)
        {
            position %= phraseFrames;

            if (! shouldLoop)
            {
                position = 0;
                finishedId = request.id;
            }
        }
    }

    // Comes after both branches so that the sources are filled: a stereo phrase on four outputs
    // copies 0 to 2 and 1 to 3. With fewer outputs than phrase channels, the surplus channels go
    // unheard.
    for (int channel = renderedChannels; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr && outputs[channel % phraseChannels] != nullptr)
            juce::FloatVectorOperations::copy (outputs[channel], outputs[channel % phraseChannels], numFrames);

    // One store carries both halves, so a reader never pairs one request's position with another's
    // id. After a phrase played once has ended, the position published is 0.
    playPosition = ((juce::uint64) position << 32) | (juce::uint32) request.id;
}

//==============================================================================
void PhraseVoice::audioDeviceIOCallbackWithContext (const float* const*,
                                                    int,
                                                    float* const* outputChannelData,
                                                    int numOutputChannels,
                                                    int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    renderNextBlock (outputChannelData, numOutputChannels, numSamples);
}

void PhraseVoice::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    setOutputSampleRate (device->getCurrentSampleRate());
}

// Nothing is reset: the request and position are kept, so a restarted device carries on from the
// same frame.
void PhraseVoice::audioDeviceStopped()
{
}
