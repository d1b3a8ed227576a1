#pragma once

#include "audio/PhrasePlayer.h"
#include "transfer/DecodedPhraseFile.h"
#include "transfer/PhraseTransfer.h"

#include <functional>

//==============================================================================
/**
    What an import will send, made ready to be heard first: the file converted into the pedal's format
    with the chosen shaping by the same PhraseTransfer::convertPhrase call an import makes, on a thread of
    its own, then played through the player. The converted file is kept (a private file of this process,
    removed with the preview), so that the import sends these very bytes instead of converting again.
*/
class ImportPreview final
{
public:
    /** What to convert: the file, the pedal's format and the slot's limit, the shaping. */
    struct Request
    {
        juce::File source;
        WavInfo format;
        juce::int64 sizeLimit = 0;
        LoopShaping shaping;
    };

    explicit ImportPreview (PhrasePlayer& playerToUse);

    /** Waits for a conversion that is still running, and removes the converted file. */
    ~ImportPreview();

    /** Plays the request's result, converting it first unless the last conversion was of the same request.
        onConverted hears how the conversion ended (at once when none was needed), on the message thread;
        playing starts only when it succeeded. */
    void play (const Request& request, bool shouldLoop, std::function<void (const TransferOutcome&)> onConverted);

    /** The converted file, when it was made from this request: the same source, unchanged since, in the
        same format with the same shaping. Otherwise an empty File: the import must convert. */
    juce::File getConvertedFile (const Request& request) const;

    /** The converted phrase and what its shaping did; nullptr before a conversion succeeded. */
    std::shared_ptr<const PlayablePhrase> getPhrase() const { return converted != nullptr ? converted->phrase : nullptr; }
    LoopShapingResult getShapingResult() const { return converted != nullptr ? converted->outcome.shaping : LoopShapingResult(); }

    /** True while a conversion runs. */
    bool isConverting() const noexcept { return converting; }

    /** Shaping options that make the same bytes. */
    static bool isSameShaping (const LoopShaping& a, const LoopShaping& b) noexcept;

private:
    struct Conversion
    {
        Request request;
        juce::Time sourceTime;
        juce::int64 sourceSize = 0;
        DecodedPhraseFile file;
        TransferOutcome outcome;
        std::shared_ptr<const PlayablePhrase> phrase;
    };

    bool matches (const Conversion& conversion, const Request& request) const;
    void finished (std::shared_ptr<Conversion> conversion, bool shouldLoop, std::function<void (const TransferOutcome&)> onConverted);

    PhrasePlayer& player;
    juce::ThreadPool conversionThread { 1 };
    std::shared_ptr<Conversion> converted;
    bool converting = false;
    juce::uint64 newestRequest = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImportPreview)
    JUCE_DECLARE_NON_COPYABLE (ImportPreview)
};
