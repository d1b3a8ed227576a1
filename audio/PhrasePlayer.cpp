/*
 * Plays one phrase at a time through an audio output it opens itself, from memory or from a WAV
 * file decoded on a background thread. Both ways end in play(), which hands the phrase to the
 * voice registered with the device. A decoded phrase comes back through the message queue and is
 * played only if its file is still the pending one. While a phrase plays or is decoded, a 40 ms
 * timer watches for the end and reports changes through onStateChange.
 */
#include "PhrasePlayer.h"

PhrasePlayer::PhrasePlayer (const juce::XmlElement* savedOutputState, Opening opening)
{
    if (opening == Opening::now)
    {
        openOutput (savedOutputState);
        return;
    }

    unavailableReason = "Playback is off until the audio output is open";
    // The callback runs after the constructor has returned, when the caller's XML may be gone, so
    // it holds a copy. The weak reference covers a player deleted before then.
    std::shared_ptr<juce::XmlElement> kept (savedOutputState != nullptr ? new juce::XmlElement (*savedOutputState) : nullptr);
    juce::WeakReference<PhrasePlayer> player (this);

    juce::MessageManager::callAsync ([player, kept]
                                     {
                                         if (auto* owner = player.get())
                                         {
                                             owner->openOutput (kept.get());

                                             if (owner->onStateChange != nullptr)
                                                 owner->onStateChange();
                                         }
                                     });
}

void PhrasePlayer::openOutput (const juce::XmlElement* savedOutputState)
{
    // Output only: opening an input would ask for a microphone the player never uses.
    const auto openError = deviceManager.initialise (0, 2, savedOutputState, true);
    deviceManager.addAudioCallback (&voice);
    deviceManager.addChangeListener (this);
    // Runs last, as it asks the device manager which device the attempt left open.
    updateAvailability (openError);
}

PhrasePlayer::~PhrasePlayer()
{
    stopTimer();
    // Waits up to ten seconds for a running decode. A result already posted finds the weak
    // reference empty and is dropped.
    decodingThread.removeAllJobs (true, 10000);
    deviceManager.removeChangeListener (this);
    deviceManager.removeAudioCallback (&voice);
    deviceManager.closeAudioDevice();
}

//==============================================================================
void PhrasePlayer::play (std::shared_ptr<const PlayablePhrase> phrase, bool shouldLoop)
{
    // Forgetting the pending file keeps a decode still under way from replacing this phrase when
    // it arrives.
    pendingFile = juce::File();
    pendingFailure = nullptr;
    playingFile = juce::File();

    if (! isAvailable() || phrase == nullptr || phrase->getNumFrames() == 0)
        return;

    voice.play (std::move (phrase), shouldLoop);
    // Reports the start at once instead of one tick later. The timer is started afterwards because
    // the callback stops it when nothing is playing.
    timerCallback();
    startTimer (40);
}

void PhrasePlayer::playFile (const juce::File& wavFile, bool shouldLoop, std::function<void (const juce::String&)> onFailure)
{
    if (! isAvailable())
        return;

    voice.stop();

    // The time and size are compared as well, so a file rewritten under the same name is decoded
    // again.
    if (wavFile == decodedFile && decodedPhrase != nullptr
        && wavFile.getLastModificationTime() == decodedFileTime && wavFile.getSize() == decodedFileSize)
    {
        const auto phrase = decodedPhrase;
        play (phrase, shouldLoop);
        // Set after play(), which clears it.
        playingFile = wavFile;
        return;
    }

    pendingFile = wavFile;
    playingFile = wavFile;
    pendingLoop = shouldLoop;
    pendingFailure = std::move (onFailure);

    juce::WeakReference<PhrasePlayer> player (this);

    decodingThread.addJob ([player, wavFile]
                           {
                               juce::String error;
                               std::shared_ptr<const PlayablePhrase> phrase (PlayablePhrase::fromWavFile (wavFile, error));

                               // The result is handed to the message thread, where decoded() can
                               // touch the player's fields without a lock.
                               juce::MessageManager::callAsync ([player, wavFile, phrase, error]
                                                                {
                                                                    if (auto* owner = player.get())
                                                                        owner->decoded (wavFile, phrase, error);
                                                                });
                           });
    timerCallback();
    startTimer (40);
}

void PhrasePlayer::decoded (const juce::File& file, std::shared_ptr<const PlayablePhrase> phrase, const juce::String& error)
{
    // The phrase is kept even if another request has overtaken it, so that asking for this file
    // again needs no decoding.
    if (phrase != nullptr)
    {
        decodedFile = file;
        decodedFileTime = file.getLastModificationTime();
        decodedFileSize = file.getSize();
        decodedPhrase = phrase;
    }

    // A stop, or another file asked for meanwhile, wins over this one.
    if (file != pendingFile)
        return;

    // The callback and the loop flag are taken out first: play() drops the callback, and a failure
    // callback may itself ask for another file.
    auto onFailure = std::move (pendingFailure);
    const auto shouldLoop = pendingLoop;
    pendingFile = juce::File();

    if (phrase == nullptr)
    {
        // Cleared before the state change is reported, so that a listener no longer finds the
        // failed file here.
        playingFile = juce::File();
        timerCallback();

        if (onFailure != nullptr)
            onFailure (error);

        return;
    }

    play (phrase, shouldLoop);
    playingFile = file;
}

void PhrasePlayer::stop()
{
    // With no pending file, a decode under way is ignored when it arrives, and its failure
    // callback is never called.
    pendingFile = juce::File();
    pendingFailure = nullptr;
    voice.stop();
    timerCallback();
}

//==============================================================================
void PhrasePlayer::timerCallback()
{
    voice.releaseUnusedRequests();

    const auto playingNow = isPlaying();

    if (! playingNow)
        stopTimer();

    // Only a change is reported, so the regular ticks in between stay silent.
    if (playingNow != wasPlaying)
    {
        wasPlaying = playingNow;

        if (onStateChange != nullptr)
            onStateChange();
    }
}

void PhrasePlayer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The device setup has changed since any opening error, so none is passed on.
    updateAvailability ({});

    if (! isAvailable())
        stop();

    if (onStateChange != nullptr)
        onStateChange();
}

void PhrasePlayer::updateAvailability (const juce::String& openError)
{
    auto* device = deviceManager.getCurrentAudioDevice();

    // An open device counts only if at least one of its output channels is active.
    if (device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() > 0)
        unavailableReason = {};
    else if (openError.isNotEmpty())
        unavailableReason = "Playback is off: no audio output could be opened (" + openError + ")";
    else
        unavailableReason = "Playback is off: there is no audio output";
}
