#include "PhraseReplacement.h"

#include "DecodedPhraseFile.h"
#include "InputFileCheck.h"
#include "PhraseCapacity.h"

namespace
{
using TransferStep = TransferOutcome::Step;
using Step = PhraseReplacement::Step;

PhraseReplacement::Outcome failedAt (Step step, const TransferOutcome& transfer, const juce::String& detail = {})
{
    PhraseReplacement::Outcome outcome;
    outcome.failedStep = step;
    outcome.transfer = transfer;
    outcome.detail = detail;
    return outcome;
}

PhraseReplacement::Outcome stoppedAt (Step step)
{
    return failedAt (step, TransferOutcome::failure (TransferStep::stopped));
}

PhraseReplacement::Outcome refusedAsTooLarge (juce::int64 numBytes, juce::int64 sizeLimit)
{
    auto transfer = TransferOutcome::failure (TransferStep::capacity);
    transfer.byteCount = numBytes;
    transfer.byteLimit = sizeLimit;
    return failedAt (Step::preparingPhrase, transfer);
}

/** The snapshot's part of an outcome, carried into the outcome of the replacement that follows it. */
void takeSnapshotPart (PhraseReplacement::Outcome& outcome, const PhraseReplacement::Outcome& snapshotOutcome)
{
    outcome.hasSnapshot = snapshotOutcome.hasSnapshot;
    outcome.snapshot = snapshotOutcome.snapshot;
    outcome.snapshotIsNew = snapshotOutcome.snapshotIsNew;
    outcome.slotWasEmpty = snapshotOutcome.slotWasEmpty;
}

bool loadFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    bytes.reset();
    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return false;

    const auto length = stream.getTotalLength();

    if (length < 0 || length > maxPhraseFileBytes)
        return false;

    bytes.setSize ((size_t) length);
    return length == 0 || stream.read (bytes.getData(), (int) length) == (int) length;
}
} // namespace

//==============================================================================
PhraseReplacement::PhraseReplacement (const PhraseTransfer::Pedal& pedalToUse, const SnapshotStore& storeToUse, const Settings& settingsToUse)
    : pedal (pedalToUse)
    , store (storeToUse)
    , settings (settingsToUse)
{
}

PhraseReplacement::Outcome PhraseReplacement::readFormat (WavInfo& format, TransferReport& report) const
{
    const auto read = PhraseTransfer::readFormat (pedal, format, report);

    if (! read.succeeded())
        return failedAt (Step::readingFormat, read);

    if (! format.isUsableForImport())
        return failedAt (Step::readingFormat, TransferOutcome::failure (TransferStep::handshake, 0, "The pedal describes a phrase format that cannot be served."));

    return {};
}

PhraseReplacement::Outcome PhraseReplacement::keepSnapshot (juce::uint32 slot, TransferReport& report)
{
    if (! settings.keepSnapshots)
        return {};

    if (const auto found = kept.find (slot); found != kept.end())
        return found->second;

    // A store that cannot be had costs no transfer.
    if (const auto prepared = store.prepare (slot); prepared.failed())
        return failedAt (Step::storingSnapshot, {}, prepared.getErrorMessage());

    if (report.shouldStop())
        return stoppedAt (Step::readingSnapshot);

    report.stageReached (TransferReport::Stage::keepingSnapshot);

    juce::MemoryBlock phrase;
    const auto read = PhraseTransfer::readPhrase (pedal, slot, phrase, report);
    Outcome outcome;
    outcome.transfer = read;

    if (read.failedStep == TransferStep::emptySlot)
    {
        outcome.transfer = {};
        outcome.slotWasEmpty = true;
    }
    else if (! read.succeeded())
    {
        return failedAt (Step::readingSnapshot, read);
    }
    else
    {
        // The same phrase kept again would push a different, older one out of the slot's --keep.
        const auto snapshots = store.list (slot);
        juce::MemoryBlock newest;

        if (! snapshots.isEmpty() && loadFile (snapshots.getFirst().file, newest) && newest == phrase)
        {
            outcome.snapshot = snapshots.getFirst();
        }
        else
        {
            if (const auto stored = store.store (slot, phrase.getData(), phrase.getSize(), juce::Time::getCurrentTime(), outcome.snapshot);
                stored.failed())
                return failedAt (Step::storingSnapshot, read, stored.getErrorMessage());

            outcome.snapshotIsNew = true;
        }

        outcome.hasSnapshot = true;
    }

    kept[slot] = outcome;
    return outcome;
}

PhraseReplacement::Outcome PhraseReplacement::replaceWithFile (juce::uint32 slot, const juce::File& source, const LoopShaping& shaping, TransferReport& report)
{
    juce::String inputKind, inputReason;

    if (const auto problem = InputFileCheck::check (source, inputKind, inputReason);
        problem == InputFileCheck::Problem::missing || problem == InputFileCheck::Problem::folder
        || problem == InputFileCheck::Problem::notRegularFile)
    {
        auto input = TransferOutcome::failure (TransferStep::input, 0, source.getFullPathName());
        input.inputProblem = problem;
        return failedAt (Step::preparingPhrase, input);
    }

    WavInfo format;

    if (auto read = readFormat (format, report); ! read.succeeded())
        return read;

    if (report.shouldStop())
        return stoppedAt (Step::preparingPhrase);

    report.stageReached (TransferReport::Stage::decoding);

    juce::MemoryBlock phrase;
    LoopShapingResult shapingResult;

    {
        // The decoded copy goes before the phrase is sent, whatever the conversion did.
        DecodedPhraseFile decodedCopy;

        if (const auto created = decodedCopy.create (settings.decodedNameStart); created.failed())
            return failedAt (Step::preparingPhrase, TransferOutcome::failure (TransferStep::conversion, 0, created.getErrorMessage()));

        const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
        const auto conversion = PhraseTransfer::convertPhrase (source, decodedCopy.getFile(), format, sizeLimit, shaping, [&report]
                                                               {
                                                                   return report.shouldStop();
                                                               });

        if (! conversion.succeeded())
            return failedAt (Step::preparingPhrase, conversion);

        if (! loadFile (decodedCopy.getFile(), phrase))
            return failedAt (Step::preparingPhrase,
                             TransferOutcome::failure (TransferStep::conversion, 0, "Could not read the decoded file " + decodedCopy.getFile().getFullPathName()));

        if (! isWithinPhraseSizeLimit ((juce::int64) phrase.getSize(), sizeLimit))
            return refusedAsTooLarge ((juce::int64) phrase.getSize(), sizeLimit);

        shapingResult = conversion.shaping;
    }

    auto outcome = send (slot, phrase, {}, report);
    outcome.shaping = shapingResult;
    return outcome;
}

PhraseReplacement::Outcome PhraseReplacement::replaceWithPhrase (juce::uint32 slot, const juce::MemoryBlock& phrase, TransferReport& report)
{
    WavInfo format;

    if (auto read = readFormat (format, report); ! read.succeeded())
        return read;

    if (const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
        ! isWithinPhraseSizeLimit ((juce::int64) phrase.getSize(), sizeLimit))
        return refusedAsTooLarge ((juce::int64) phrase.getSize(), sizeLimit);

    return send (slot, phrase, {}, report);
}

PhraseReplacement::Outcome PhraseReplacement::restoreSnapshot (const SnapshotStore::Snapshot& snapshot, TransferReport& report)
{
    juce::MemoryBlock phrase;

    if (! loadFile (snapshot.file, phrase))
    {
        auto input = TransferOutcome::failure (TransferStep::input, 0, snapshot.file.getFullPathName());
        input.inputProblem = snapshot.file.existsAsFile() ? InputFileCheck::Problem::unreadable : InputFileCheck::Problem::missing;
        return failedAt (Step::preparingPhrase, input);
    }

    WavInfo format;

    if (auto read = readFormat (format, report); ! read.succeeded())
        return read;

    if (const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
        ! isWithinPhraseSizeLimit ((juce::int64) phrase.getSize(), sizeLimit))
        return refusedAsTooLarge ((juce::int64) phrase.getSize(), sizeLimit);

    return send (snapshot.slot, phrase, snapshot.file, report);
}

PhraseReplacement::Outcome PhraseReplacement::send (juce::uint32 slot, const juce::MemoryBlock& phrase, const juce::File& protectedSnapshot, TransferReport& report)
{
    const auto snapshotOutcome = keepSnapshot (slot, report);

    if (! snapshotOutcome.succeeded())
        return snapshotOutcome;

    juce::uint32 bytesSent = 0;

    auto withSnapshot = [&snapshotOutcome, &bytesSent] (Outcome outcome)
    {
        takeSnapshotPart (outcome, snapshotOutcome);
        outcome.bytesSent = bytesSent;
        return outcome;
    };

    if (report.shouldStop())
        return withSnapshot (stoppedAt (Step::sending));

    const auto sent = PhraseTransfer::sendPhrase (pedal, slot, phrase.getData(), phrase.getSize(), report);
    bytesSent = sent.bytesTransferred;

    if (! sent.succeeded())
        return withSnapshot (failedAt (Step::sending, sent));

    Outcome outcome;
    outcome.transfer = sent;

    if (settings.verify)
    {
        if (report.shouldStop())
            return withSnapshot (failedAt (Step::verifying, TransferOutcome::failure (TransferStep::stopped)));

        report.stageReached (TransferReport::Stage::verifying);

        juce::MemoryBlock stored;
        const auto readBack = PhraseTransfer::readPhrase (pedal, slot, stored, report);

        if (readBack.failedStep == TransferStep::emptySlot)
            return withSnapshot (failedAt (Step::verifying, sent, "it is empty"));

        if (! readBack.succeeded())
            return withSnapshot (failedAt (Step::verifying, readBack));

        if (const auto difference = compareAudioFrames (phrase, stored); difference.isNotEmpty())
            return withSnapshot (failedAt (Step::verifying, sent, difference));

        outcome.verified = true;
    }

    // Only now that the slot holds the new phrase may an older snapshot go; one that stood for nothing
    // new (an empty slot, no snapshots) leaves the slot's snapshots as they were.
    if (snapshotOutcome.hasSnapshot)
        outcome.numPruned = store.prune (slot, juce::jmax (1, settings.keepCount), protectedSnapshot);

    return withSnapshot (outcome);
}

//==============================================================================
juce::String PhraseReplacement::compareAudioFrames (const juce::MemoryBlock& sent, const juce::MemoryBlock& stored)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> sentReader (wav.createReaderFor (new juce::MemoryInputStream (sent, false), true));
    std::unique_ptr<juce::AudioFormatReader> storedReader (wav.createReaderFor (new juce::MemoryInputStream (stored, false), true));

    // A kept phrase need not be a WAV file the reader takes: then it has to come back as it went.
    if (sentReader == nullptr)
        return sent == stored ? juce::String() : juce::String ("the slot holds other bytes than were sent");

    if (storedReader == nullptr)
        return "the slot holds no WAV file";

    if (sentReader->sampleRate != storedReader->sampleRate || sentReader->numChannels != storedReader->numChannels
        || sentReader->bitsPerSample != storedReader->bitsPerSample)
        return "the slot holds another format";

    if (sentReader->lengthInSamples != storedReader->lengthInSamples)
        return "the slot holds " + juce::String (storedReader->lengthInSamples) + " frames, " + juce::String (sentReader->lengthInSamples)
               + " were sent";

    constexpr int framesPerBlock = 4096;
    const auto numChannels = (int) sentReader->numChannels;
    juce::HeapBlock<int> sentSamples ((size_t) numChannels * framesPerBlock), storedSamples ((size_t) numChannels * framesPerBlock);
    juce::Array<int*> sentChannels, storedChannels;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        sentChannels.add (sentSamples + channel * framesPerBlock);
        storedChannels.add (storedSamples + channel * framesPerBlock);
    }

    for (juce::int64 start = 0; start < sentReader->lengthInSamples; start += framesPerBlock)
    {
        const auto numFrames = (int) juce::jmin ((juce::int64) framesPerBlock, sentReader->lengthInSamples - start);

        if (! sentReader->read (sentChannels.getRawDataPointer(), numChannels, start, numFrames, false)
            || ! storedReader->read (storedChannels.getRawDataPointer(), numChannels, start, numFrames, false))
            return "the frames from " + juce::String (start) + " on cannot be read";

        for (int channel = 0; channel < numChannels; ++channel)
            for (int frame = 0; frame < numFrames; ++frame)
                if (sentChannels[channel][frame] != storedChannels[channel][frame])
                    return "frame " + juce::String (start + frame) + ", channel " + juce::String (channel + 1) + " differs";
    }

    return {};
}
