/*
 * Sends one file into one slot and, when asked, describes the result as JSON. replace() does the
 * work and has several early exits; run() wraps it so that each of them still ends in a document.
 * The two share phraseOutcome, which is filled only once the replacement itself has been tried.
 */
#include "ImportCommand.h"

#include "CliExitCode.h"
#include "JsonText.h"
#include "PhraseImport.h"

int ImportCommand::run()
{
    const auto code = replace();

    // With --json a script gets its document whatever happened; the errors also went to standard error.
    if (arguments.json)
    {
        // After an early exit this is still the outcome the command was constructed with.
        const auto& outcome = phraseOutcome;
        auto* document = new juce::DynamicObject();
        document->setProperty ("slot", (juce::int64) arguments.slot);
        document->setProperty ("source", arguments.file.getFullPathName());
        document->setProperty ("bytes", (juce::int64) outcome.bytesSent);
        // An empty var is written as null, so the property is there whether or not a snapshot was
        // kept.
        document->setProperty ("snapshot", outcome.hasSnapshot ? juce::var (outcome.snapshot.file.getFullPathName()) : juce::var());
        document->setProperty ("verified", outcome.verified);

        if (code == exitSuccess)
        {
            CliSession::addShapingProperties (*document, arguments.shaping, outcome.shaping);
        }
        else
        {
            document->setProperty ("exitCode", code);
            document->setProperty ("error", session.complaints.joinIntoString ("\n"));
        }

        session.out << JsonText::write (juce::var (document)) << "\n"
                    << std::flush;
    }

    return code;
}

int ImportCommand::replace()
{
    // Before the pedal is touched, as every argument that needs none.
    juce::String kind, reason;

    if (const auto problem = InputFileCheck::check (arguments.file, kind, reason); problem != InputFileCheck::Problem::none)
    {
        session.complain (CliSession::describeInputProblem (problem, arguments.file, kind, reason));
        return exitInputFileError;
    }

    if (! session.openUsb())
        return exitNoPedal;

    if (const auto chosen = session.choosePedal(); chosen != exitSuccess)
        return chosen;

    WavInfo format;

    // true also checks the command line's slot, so a slot beyond the pedal's ends the command
    // before the replacement starts.
    if (const auto read = session.readFormat (format, true); read != exitSuccess)
        return read;

    PhraseImport phraseImport (session);
    const auto code = phraseImport.replaceWithFile (arguments.slot, arguments.file, arguments.shaping);
    // Copied on failure too, before phraseImport goes out of scope, so that the document can tell
    // how far the transfer came.
    phraseOutcome = phraseImport.lastOutcome;
    return code;
}
