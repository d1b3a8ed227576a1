/*
 * Replaces the phrase in a pedal slot with a decoded audio file, a block of bytes or an earlier
 * snapshot. Each of the three entry points reads the pedal's format, checks the size against the
 * slot's limit and ends in send(), which keeps a snapshot of the old phrase, sends the new one,
 * reads it back if asked and then prunes old snapshots. Every stage returns an Outcome, and the
 * first failed one ends the run. The map of kept snapshots is the state that lasts from one
 * replacement to the next.
 */
#include "PhraseReplacement.h"

#include "DecodedPhraseFile.h"
#include "InputFileCheck.h"
#include "PhraseCapacity.h"
#include "PhraseFileWriter.h"

#include <cstring>

namespace
{
using TransferStep = TransferOutcome::Step;
using Step = PhraseReplacement::Step;

// The step names the stage of the replacement and the transfer holds the finer cause. The detail
// is for failures the transfer does not show: when verification finds a difference, the transfer
// passed in is the successful sending.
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

// The file is looked at here only to choose between the two problems: it is there but cannot be
// used, or it is not there.
TransferOutcome unreadableInput (const juce::File& file)
{
    auto input = TransferOutcome::failure (TransferStep::input, 0, file.getFullPathName());
    input.inputProblem = file.existsAsFile() ? InputFileCheck::Problem::unreadable : InputFileCheck::Problem::missing;
    return input;
}

// Returns an empty text when both streams hold the same bytes. Both are rewound first, because
// compareAudioFrames() comes here after WAV readers have already read from them.
juce::String compareBytes (juce::InputStream& sent, juce::InputStream& stored)
{
    const auto difference = juce::String ("the slot holds other bytes than were sent");

    if (! sent.setPosition (0) || ! stored.setPosition (0) || sent.getTotalLength() != stored.getTotalLength())
        return difference;

    constexpr int bytesPerPiece = 1 << 16;
    juce::HeapBlock<char> sentPiece (bytesPerPiece), storedPiece (bytesPerPiece);

    for (;;)
    {
        const auto numSent = sent.read (sentPiece, bytesPerPiece);
        const auto numStored = stored.read (storedPiece, bytesPerPiece);

        // A negative count would become a huge size_t, so jmax makes it a comparison of zero
        // bytes.
        if (numSent != numStored || std::memcmp (sentPiece, storedPiece, (size_t) juce::jmax (0, numSent)) != 0)
            return difference;

        if (numSent <= 0)
            return {};
    }
}
} // namespace

//==============================================================================
PhraseReplacement::PhraseReplacement (const PhraseTransfer::Pedal& pedalToUse, const SnapshotStore& storeToUse, const Settings& settingsToUse)
    : pedal (pedalToUse)
    , store (storeToUse)
    , settings (settingsToUse)
{
}

// A format that was read but cannot be used is turned into a failure here, so callers may go on to
// the size limit and the conversion without testing it themselves.
PhraseReplacement::Outcome PhraseReplacement::readFormat (WavInfo& format, TransferReport& report) const
{
    const auto read = PhraseTransfer::readFormat (pedal, format, report);

    if (! read.succeeded())
        return failedAt (Step::readingFormat, read);

    if (! format.isUsableForImport())
        return failedAt (Step::readingFormat, TransferOutcome::failure (TransferStep::handshake, 0, "The pedal describes a phrase format that cannot be served."));

    return {};
}

// Saves what the slot holds before send() overwrites it. There are three kinds of success with
// snapshots on: a new snapshot, the newest one found to be the same, and an empty slot with
// nothing to keep. With snapshots off the outcome succeeds with hasSnapshot unset, which also
// keeps send() from pruning.
PhraseReplacement::Outcome PhraseReplacement::keepSnapshot (juce::uint32 slot, TransferReport& report)
{
    if (! settings.keepSnapshots)
        return {};

    // A slot is read once in the life of this object. If slot 5 is replaced twice, the second
    // replacement gets the first one's outcome, so the snapshot stays the phrase from before both
    // and not the one this object sent itself.
    if (const auto found = kept.find (slot); found != kept.end())
        return found->second;

    // A store that cannot be had costs no transfer.
    if (const auto prepared = store.prepare (slot); prepared.failed())
        return failedAt (Step::storingSnapshot, {}, prepared.getErrorMessage());

    if (report.shouldStop())
        return stoppedAt (Step::readingSnapshot);

    report.stageReached (TransferReport::Stage::keepingSnapshot);

    // The same phrase kept again would push a different, older one out of the slot's --keep.
    const auto snapshots = store.list (slot);
    std::unique_ptr<juce::FileInputStream> newest;

    // The first entry of the list is taken as the newest. If it cannot be opened there is nothing
    // to compare with, and the phrase is stored as a new snapshot.
    if (! snapshots.isEmpty())
        if (newest = std::make_unique<juce::FileInputStream> (snapshots.getFirst().file); newest->failedToOpen())
            newest.reset();

    // Filled from inside the callback. The result of store() alone cannot tell a full disk from a
    // broken transfer, an empty slot or a duplicate, so these carry the reason out.
    TransferOutcome read;
    bool writeFailed = false, sameAsNewest = false;
    SnapshotStore::Snapshot stored;

    // The phrase goes straight into the store's hidden file, which becomes the snapshot only once the
    // whole phrase is on the disk and differs from the newest one.
    const auto storing = store.store (
        slot,
        juce::Time::getCurrentTime(),
        [&] (PendingDestinationFile& file)
        {
            PhraseFileWriter writer (
                [&file] (const void* data, size_t numBytes)
                {
                    return file.write (data, numBytes);
                },
                newest.get());

            read = PhraseTransfer::readPhrase (pedal, slot, writer, report);

            // The last, partly filled buffer is worth writing only when the whole phrase arrived.
            if (read.succeeded())
                writer.flush();

            // Tested before the reading's own result, because a refused write ends the reading and
            // would otherwise pass for a transfer failure.
            if (writer.getResult().failed())
            {
                writeFailed = true;
                return writer.getResult();
            }

            if (! read.succeeded())
                return juce::Result::fail ("The slot's phrase was not read.");

            // A duplicate is reported to store() as a failure so that the hidden file does not
            // become a snapshot; further down it counts as a success.
            sameAsNewest = writer.isSameAsEarlier();
            return sameAsNewest ? juce::Result::fail ("The slot's phrase is its newest snapshot.") : juce::Result::ok();
        },
        stored);

    Outcome outcome;
    outcome.transfer = read;

    if (writeFailed)
    {
        // The reading was ended for the disk's sake, not stopped.
        TransferOutcome readSoFar;
        readSoFar.bytesTransferred = read.bytesTransferred;
        return failedAt (Step::storingSnapshot, readSoFar, storing.getErrorMessage());
    }

    // The order of these branches matters: storing has failed for an empty slot and for a
    // duplicate too, so its result may be judged only after both are ruled out. The empty slot's
    // transfer is cleared because it records a failed step, and the replacement should go on.
    if (read.failedStep == TransferStep::emptySlot)
    {
        outcome.transfer = {};
        outcome.slotWasEmpty = true;
    }
    else if (! read.succeeded())
    {
        return failedAt (Step::readingSnapshot, read);
    }
    else if (sameAsNewest)
    {
        outcome.snapshot = snapshots.getFirst();
        outcome.hasSnapshot = true;
    }
    else if (storing.failed())
    {
        return failedAt (Step::storingSnapshot, read, storing.getErrorMessage());
    }
    else
    {
        outcome.snapshot = stored;
        outcome.snapshotIsNew = true;
        outcome.hasSnapshot = true;
    }

    // Only successes get this far, so after a failure the next call tries the snapshot again.
    kept[slot] = outcome;
    return outcome;
}

// Checks the input, reads the format, decodes into a private copy and sends that. Everything that
// can fail on this side, from a missing file to a phrase that is too large, does so before send()
// touches the slot.
PhraseReplacement::Outcome PhraseReplacement::replaceWithFile (juce::uint32 slot, const juce::File& source, const LoopShaping& shaping, TransferReport& report)
{
    juce::String inputKind, inputReason;

    // Only these three problems end the replacement without asking the pedal. Any other finding is
    // left for the conversion to succeed or fail on.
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

    // The decoded copy is sent from where it was decoded, and goes once the replacement ends, whatever
    // the conversion did.
    DecodedPhraseFile decodedCopy;

    if (const auto created = decodedCopy.create (settings.decodedNameStart); created.failed())
        return failedAt (Step::preparingPhrase, TransferOutcome::failure (TransferStep::conversion, 0, created.getErrorMessage()));

    // With 16 bits and 1,000,000 samples the limit is 16 x 1,000,000 / 8 = 2,000,000 bytes.
    const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
    const auto conversion = PhraseTransfer::convertPhrase (source, decodedCopy.getFile(), format, sizeLimit, shaping, [&report]
                                                           {
                                                               return report.shouldStop();
                                                           });

    if (! conversion.succeeded())
        return failedAt (Step::preparingPhrase, conversion);

    const auto phraseFile = decodedCopy.getFile();
    const auto numBytes = juce::FileInputStream (phraseFile).getTotalLength();

    if (numBytes < 0)
        return failedAt (Step::preparingPhrase,
                         TransferOutcome::failure (TransferStep::conversion, 0, "Could not read the decoded file " + phraseFile.getFullPathName()));

    // A second gate behind the limit given to the converter, measured on the finished file that
    // will be sent.
    if (! isWithinPhraseSizeLimit (numBytes, sizeLimit))
        return refusedAsTooLarge (numBytes, sizeLimit);

    // send() knows nothing of the conversion, so what the shaping did is added to its outcome,
    // whether the sending succeeded or not.
    auto outcome = send (slot, PhraseToSend { nullptr, phraseFile }, {}, report);
    outcome.shaping = conversion.shaping;
    return outcome;
}

// The bytes are sent as they are, without decoding or shaping. Only a pointer to the block is
// passed on, so it must stay alive and unchanged until this returns.
PhraseReplacement::Outcome PhraseReplacement::replaceWithPhrase (juce::uint32 slot, const juce::MemoryBlock& phrase, TransferReport& report)
{
    WavInfo format;

    if (auto read = readFormat (format, report); ! read.succeeded())
        return read;

    if (const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples);
        ! isWithinPhraseSizeLimit ((juce::int64) phrase.getSize(), sizeLimit))
        return refusedAsTooLarge ((juce::int64) phrase.getSize(), sizeLimit);

    return send (slot, PhraseToSend { &phrase, {} }, {}, report);
}

// Sends a kept phrase back to the slot it was read from. It takes the same way as any other
// replacement, so the phrase now in the slot is itself kept first when snapshots are on.
PhraseReplacement::Outcome PhraseReplacement::restoreSnapshot (const SnapshotStore::Snapshot& snapshot, TransferReport& report)
{
    const auto numBytes = juce::FileInputStream (snapshot.file).getTotalLength();

    if (numBytes < 0 || numBytes > maxPhraseFileBytes)
        return failedAt (Step::preparingPhrase, unreadableInput (snapshot.file));

    WavInfo format;

    if (auto read = readFormat (format, report); ! read.succeeded())
        return read;

    if (const auto sizeLimit = getPhraseSizeLimit ((int) format.bitsPerSample, format.maxSamples); ! isWithinPhraseSizeLimit (numBytes, sizeLimit))
        return refusedAsTooLarge (numBytes, sizeLimit);

    // The file is passed twice: as the phrase to send and as the snapshot for prune() to spare.
    // Keeping the current phrase adds a newer snapshot, which could otherwise push the restored
    // one out of the count.
    return send (snapshot.slot, PhraseToSend { nullptr, snapshot.file }, snapshot.file, report);
}

// Opens a fresh stream at the start of the phrase, or returns null when the file cannot be opened.
// The memory stream borrows the block instead of copying it, so the block must outlive the stream.
std::unique_ptr<juce::InputStream> PhraseReplacement::PhraseToSend::open() const
{
    if (bytes != nullptr)
        return std::make_unique<juce::MemoryInputStream> (*bytes, false);

    auto stream = std::make_unique<juce::FileInputStream> (file);
    return stream->failedToOpen() ? nullptr : std::move (stream);
}

// The common end of all three replacements. Nothing is sent until keepSnapshot() has succeeded,
// and nothing is pruned until the sending, and the verification when it is on, have succeeded too.
// A keepCount of 0 is raised to 1 for the pruning, so the count never asks for all of the slot's
// snapshots to go.
PhraseReplacement::Outcome PhraseReplacement::send (juce::uint32 slot, const PhraseToSend& phrase, const juce::File& protectedSnapshot, TransferReport& report)
{
    const auto snapshotOutcome = keepSnapshot (slot, report);

    if (! snapshotOutcome.succeeded())
        return snapshotOutcome;

    juce::uint32 bytesSent = 0;

    // Every return from here on goes through this, so that even a failure tells the caller which
    // snapshot holds the old phrase. bytesSent is captured by reference: it is 0 for a stop before
    // the sending, and afterwards the number that went out, even if the sending broke off.
    auto withSnapshot = [&snapshotOutcome, &bytesSent] (Outcome outcome)
    {
        takeSnapshotPart (outcome, snapshotOutcome);
        outcome.bytesSent = bytesSent;
        return outcome;
    };

    if (report.shouldStop())
        return withSnapshot (stoppedAt (Step::sending));

    // The pointer decides the source; the file is used only when it is null.
    const auto sent = phrase.bytes != nullptr ? PhraseTransfer::sendPhrase (pedal, slot, phrase.bytes->getData(), phrase.bytes->getSize(), report)
                                              : PhraseTransfer::sendPhraseFile (pedal, slot, phrase.file, report);
    bytesSent = sent.bytesTransferred;

    if (! sent.succeeded())
        return withSnapshot (failedAt (Step::sending, sent));

    Outcome outcome;
    outcome.transfer = sent;

    if (settings.verify)
    {
        // A stop at this point leaves the new phrase in the slot, only unverified.
        if (report.shouldStop())
            return withSnapshot (failedAt (Step::verifying, TransferOutcome::failure (TransferStep::stopped)));

        report.stageReached (TransferReport::Stage::verifying);

        // The read-back goes to a private file of its own, not into memory.
        DecodedPhraseFile readBackFile;

        if (const auto created = readBackFile.create (settings.decodedNameStart); created.failed())
            return withSnapshot (failedAt (Step::verifying, sent, "the slot could not be read back: " + created.getErrorMessage()));

        juce::FileOutputStream readBackStream (readBackFile.getFile());
        auto cannotReadBack = [&] (const juce::Result& reason)
        {
            return withSnapshot (failedAt (Step::verifying, sent, "the slot could not be read back: " + reason.getErrorMessage()));
        };

        if (readBackStream.failedToOpen())
            return cannotReadBack (readBackStream.getStatus());

        // No earlier phrase is given to the writer, because the comparison below is made on audio
        // frames and not on bytes.
        PhraseFileWriter writer (
            [&readBackStream] (const void* data, size_t numBytes)
            {
                return readBackStream.write (data, numBytes) ? juce::Result::ok() : readBackStream.getStatus();
            });

        const auto readBack = PhraseTransfer::readPhrase (pedal, slot, writer, report);

        // Two buffers have to be emptied before the file is read again below: the writer's into
        // the stream, then the stream's into the file.
        if (readBack.succeeded() && writer.flush())
            readBackStream.flush();

        // Disk trouble is looked for first, as in keepSnapshot(): a failed write also ends the
        // reading.
        if (writer.getResult().failed())
            return cannotReadBack (writer.getResult());

        if (readBackStream.getStatus().failed())
            return cannotReadBack (readBackStream.getStatus());

        if (readBack.failedStep == TransferStep::emptySlot)
            return withSnapshot (failedAt (Step::verifying, sent, "it is empty"));

        if (! readBack.succeeded())
            return withSnapshot (failedAt (Step::verifying, readBack));

        // The sent phrase is opened anew from its source, so nothing of it had to be held in
        // memory during the transfers.
        const auto sentStream = phrase.open();
        juce::FileInputStream storedStream (readBackFile.getFile());

        if (sentStream == nullptr || storedStream.failedToOpen())
            return withSnapshot (failedAt (Step::verifying, sent, "what was sent and what came back cannot be compared"));

        if (const auto difference = compareAudioFrames (*sentStream, storedStream); difference.isNotEmpty())
            return withSnapshot (failedAt (Step::verifying, sent, difference));

        outcome.verified = true;
    }

    // Only now that the slot holds the new phrase may an older snapshot go; one that stood for nothing
    // new (an empty slot, no snapshots) leaves the slot's snapshots as they were.
    if (snapshotOutcome.hasSnapshot)
        outcome.numPruned = store.prune (slot, juce::jmax (1, settings.keepCount), protectedSnapshot);

    // The snapshot part is filled in from the earlier outcome; verified and numPruned stay as set
    // above.
    return withSnapshot (outcome);
}

//==============================================================================
juce::String PhraseReplacement::compareAudioFrames (const juce::MemoryBlock& sent, const juce::MemoryBlock& stored)
{
    juce::MemoryInputStream sentStream (sent, false), storedStream (stored, false);
    return compareAudioFrames (sentStream, storedStream);
}

// Returns an empty text when the slot holds the same audio, otherwise the first difference found.
// Format, length and samples are compared instead of file bytes, so WAV headers that differ in
// other chunks do not fail the verification.
juce::String PhraseReplacement::compareAudioFrames (juce::InputStream& sent, juce::InputStream& stored)
{
    // A reader owns its stream, so each is given one that only borrows the caller's.
    juce::WavAudioFormat wav;
    // The wrapper's false leaves the caller's stream alive when the reader goes. The true for
    // createReaderFor() deletes the wrapper when the header is refused, so compareBytes() can
    // still use the streams.
    std::unique_ptr<juce::AudioFormatReader> sentReader (wav.createReaderFor (new juce::BufferedInputStream (&sent, 1 << 16, false), true));
    std::unique_ptr<juce::AudioFormatReader> storedReader (wav.createReaderFor (new juce::BufferedInputStream (&stored, 1 << 16, false), true));

    // A kept phrase need not be a WAV file the reader takes: then it has to come back as it went.
    if (sentReader == nullptr)
        return compareBytes (sent, stored);

    if (storedReader == nullptr)
        return "the slot holds no WAV file";

    // The channel count must match before the loop below, which sizes both sets of buffers by the
    // sent file's.
    if (sentReader->sampleRate != storedReader->sampleRate || sentReader->numChannels != storedReader->numChannels
        || sentReader->bitsPerSample != storedReader->bitsPerSample)
        return "the slot holds another format";

    // A JUCE reader fills frames past its end with zeros, so without this test a phrase that lost
    // only silence at its end would pass as equal.
    if (sentReader->lengthInSamples != storedReader->lengthInSamples)
        return "the slot holds " + juce::String (storedReader->lengthInSamples) + " frames, " + juce::String (sentReader->lengthInSamples)
               + " were sent";

    constexpr int framesPerBlock = 4096;
    const auto numChannels = (int) sentReader->numChannels;
    // One allocation per file holds all channels in turn: for 2 channels it is 8192 ints, with the
    // second channel starting at 4096.
    juce::HeapBlock<int> sentSamples ((size_t) numChannels * framesPerBlock), storedSamples ((size_t) numChannels * framesPerBlock);
    juce::Array<int*> sentChannels, storedChannels;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        sentChannels.add (sentSamples + channel * framesPerBlock);
        storedChannels.add (storedSamples + channel * framesPerBlock);
    }

    for (juce::int64 start = 0; start < sentReader->lengthInSamples; start += framesPerBlock)
    {
        // The last block may be short: 10,000 frames are read as 4096, 4096 and 1808.
        const auto numFrames = (int) juce::jmin ((juce::int64) framesPerBlock, sentReader->lengthInSamples - start);

        // The samples stay the reader's raw ints, which for a floating-point file hold the bits of
        // the floats, so the comparison is exact with no tolerance.
        if (! sentReader->read (sentChannels.getRawDataPointer(), numChannels, start, numFrames, false)
            || ! storedReader->read (storedChannels.getRawDataPointer(), numChannels, start, numFrames, false))
            return "the frames from " + juce::String (start) + " on cannot be read";

        // Frames are reported from 0 over the whole phrase and channels from 1: index 100 of the
        // block at 4096, in the first channel, gives frame 4196, channel 1.
        for (int channel = 0; channel < numChannels; ++channel)
            for (int frame = 0; frame < numFrames; ++frame)
                if (sentChannels[channel][frame] != storedChannels[channel][frame])
                    return "frame " + juce::String (start + frame) + ", channel " + juce::String (channel + 1) + " differs";
    }

    return {};
}
