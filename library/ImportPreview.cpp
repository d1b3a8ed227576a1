/*
 * Converts a source file on a one-thread pool, plays the result and keeps the last success for
 * reuse. play either replays the kept conversion or queues a new one; the job fills a shared
 * Conversion and posts it to the message thread, where finished stores and plays it. The kept
 * conversion, the converting flag and the request number have no lock, so play and the getters
 * belong on the message thread too.
 */
#include "ImportPreview.h"

ImportPreview::ImportPreview (PhrasePlayer& playerToUse)
    : player (playerToUse)
{
}

ImportPreview::~ImportPreview()
{
    // Waits without a time limit for the running job. A result already posted to the message
    // thread may still arrive later; it then finds the weak reference empty and does nothing.
    conversionThread.removeAllJobs (true, -1);
}

// Both lengths must be absent, or both present with equal fields. A shaping option that changes
// the bytes has to be compared here, or a conversion made with another value of it would be
// reused.
bool ImportPreview::isSameShaping (const LoopShaping& a, const LoopShaping& b) noexcept
{
    const auto sameLength = a.length.has_value() == b.length.has_value()
                            && (! a.length
                                || (a.length->bars == b.length->bars && a.length->beatsPerMinute == b.length->beatsPerMinute
                                    && a.length->beatsPerBar == b.length->beatsPerBar && a.length->stretch == b.length->stretch));

    return sameLength && a.trimBelowDecibels == b.trimBelowDecibels && a.crossfadeMilliseconds == b.crossfadeMilliseconds
           && a.fadeMilliseconds == b.fadeMilliseconds && a.loudnessTarget == b.loudnessTarget
           && a.truePeakLimitDecibels == b.truePeakLimitDecibels && a.normalizePeakDecibels == b.normalizePeakDecibels;
}

// Compares the source's time and size as they are on disk now with those noted when the conversion
// was requested, so a source saved again with a new time or size no longer matches.
bool ImportPreview::matches (const Conversion& conversion, const Request& request) const
{
    const auto& made = conversion.request;
    return made.source == request.source && conversion.sourceTime == request.source.getLastModificationTime()
           && conversion.sourceSize == request.source.getSize() && made.format.sampleRate == request.format.sampleRate
           && made.format.bitsPerSample == request.format.bitsPerSample && made.format.numChannels == request.format.numChannels
           && made.sizeLimit == request.sizeLimit && isSameShaping (made.shaping, request.shaping);
}

juce::File ImportPreview::getConvertedFile (const Request& request) const
{
    if (converted != nullptr && converted->outcome.succeeded() && matches (*converted, request) && converted->file.getFile().existsAsFile())
        return converted->file.getFile();

    return {};
}

void ImportPreview::play (const Request& request, bool shouldLoop, std::function<void (const TransferOutcome&)> onConverted)
{
    player.stop();

    if (converted != nullptr && converted->phrase != nullptr && matches (*converted, request))
    {
        player.play (converted->phrase, shouldLoop);

        // Here the callback runs before play returns, unlike after a conversion.
        if (onConverted != nullptr)
            onConverted (converted->outcome);

        return;
    }

    auto conversion = std::make_shared<Conversion>();
    conversion->request = request;
    // Noted before the job starts, so that a source changed during the conversion fails to match
    // afterwards.
    conversion->sourceTime = request.source.getLastModificationTime();
    conversion->sourceSize = request.source.getSize();

    // If request 2 is made while 1 converts, 1 arrives to find newestRequest at 2 and is dropped:
    // its onConverted is never called, and converting stays true until 2 finishes.
    const auto requestNumber = ++newestRequest;
    converting = true;
    juce::WeakReference<ImportPreview> preview (this);

    conversionThread.addJob ([conversion, preview, requestNumber, shouldLoop, onConverted]
                             {
                                 if (const auto created = conversion->file.create ("wavelift-preview"); created.failed())
                                 {
                                     conversion->outcome = TransferOutcome::failure (TransferOutcome::Step::conversion, 0, created.getErrorMessage());
                                 }
                                 else
                                 {
                                     const auto& request = conversion->request;
                                     conversion->outcome = PhraseTransfer::convertPhrase (request.source, conversion->file.getFile(), request.format, request.sizeLimit, request.shaping);

                                     if (conversion->outcome.succeeded())
                                     {
                                         juce::String error;
                                         conversion->phrase = PlayablePhrase::fromWavFile (conversion->file.getFile(), error);

                                         // A converted file that cannot be read back counts as a
                                         // failure, so a successful outcome always comes with a
                                         // phrase.
                                         if (conversion->phrase == nullptr)
                                             conversion->outcome = TransferOutcome::failure (TransferOutcome::Step::conversion, 0, error);
                                     }
                                 }

                                 juce::MessageManager::callAsync ([conversion, preview, requestNumber, shouldLoop, onConverted]
                                                                  {
                                                                      auto* owner = preview.get();

                                                                      // A newer request supersedes this one; its file goes with it.
                                                                      if (owner == nullptr || requestNumber != owner->newestRequest)
                                                                          return;

                                                                      owner->finished (conversion, shouldLoop, onConverted);
                                                                  });
                             });
}

// The flag is cleared and the result stored before the callback runs, because the callback reads
// them through the getters. A failure leaves the previous conversion in place.
void ImportPreview::finished (std::shared_ptr<Conversion> conversion, bool shouldLoop, std::function<void (const TransferOutcome&)> onConverted)
{
    converting = false;

    if (conversion->outcome.succeeded())
    {
        converted = conversion;
        player.play (converted->phrase, shouldLoop);
    }

    if (onConverted != nullptr)
        onConverted (conversion->outcome);
}
