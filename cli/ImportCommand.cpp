/*
 * Replaces the phrase of one slot with a converted file. The pedal is chosen, its format read and
 * keepSnapshot() run before PhraseImport sends anything, and a failure in one of these steps
 * returns before the send. The exit code is the one send() gave, whether or not a JSON document is
 * printed.
 */
#include "ImportCommand.h"

#include "CliExitCode.h"
#include "JsonText.h"
#include "PhraseImport.h"

int ImportCommand::run()
{
    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    if (const auto read = session.readFormat (format, true); read != exitSuccess)
        return read;

    PhraseImport phraseImport (session);

    if (const auto kept = phraseImport.keepSnapshot (arguments.slot); kept != exitSuccess)
        return kept;

    const auto sent = phraseImport.send (arguments.slot, arguments.file, arguments.shaping);

    // Pruned only now, so that a failed import never costs an older snapshot.
    phraseImport.pruneSnapshots (arguments.slot);

    // Asks for the outcome of the transfer, not for the exit code: a transfer that succeeded is
    // described even when send() returned something other than success.
    if (arguments.json && phraseImport.lastOutcome.succeeded())
    {
        auto* document = new juce::DynamicObject();
        document->setProperty ("slot", (juce::int64) arguments.slot);
        document->setProperty ("source", arguments.file.getFullPathName());
        document->setProperty ("bytes", (juce::int64) phraseImport.lastOutcome.bytesTransferred);
        // With no snapshot file the property is null, not an empty path.
        document->setProperty ("snapshot", phraseImport.lastSnapshot == juce::File() ? juce::var() : juce::var (phraseImport.lastSnapshot.getFullPathName()));
        document->setProperty ("verified", phraseImport.lastVerified);
        CliSession::addShapingProperties (*document, arguments.shaping, phraseImport.lastOutcome.shaping);
        session.out << JsonText::write (juce::var (document)) << "\n"
                    << std::flush;
    }

    return sent;
}
