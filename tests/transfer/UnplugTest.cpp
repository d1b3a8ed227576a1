/*
 * Takes the virtual pedal away during exports and imports and compares the destination, byte for
 * byte, with its old and its new content. The short tests arm a fault that strikes after a chosen
 * block, so they repeat exactly; the long ones let a second thread unplug the pedal after a seeded
 * random delay, scaled to a transfer time measured first. Each round resets the destination, runs
 * the transfer, records what is left, plugs the pedal back and transfers again. The record must be
 * taken before that second transfer, which overwrites the destination.
 */
#include "TransferTestBus.h"
#include "ui/AudioFixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <thread>

namespace
{
using Step = TransferOutcome::Step;

const char* describe (Step step)
{
    // There is no default case, so a compiler that checks enum switches can point out a step added
    // later; a value outside the enum falls through to the question mark.
    switch (step)
    {
        case Step::none:
            return "success";
        case Step::input:
            return "input";
        case Step::open:
            return "open";
        case Step::handshake:
            return "handshake";
        case Step::request:
            return "request";
        case Step::emptySlot:
            return "empty slot";
        case Step::tooLarge:
            return "too large";
        case Step::conversion:
            return "conversion";
        case Step::capacity:
            return "capacity";
        case Step::dataPhase:
            return "data phase";
        case Step::write:
            return "write";
        case Step::stopped:
            return "stopped";
    }

    return "?";
}

juce::String describe (const TransferOutcome& outcome)
{
    juce::String text (describe (outcome.failedStep));

    // Zero means that libusb reported no error, as with an empty slot or a stop, so only the step
    // is named. The text also serves as the key under which the random tests count their outcomes.
    if (outcome.libusbError != 0)
        text << " (" << libusb_error_name (outcome.libusbError) << ")";

    return text;
}

/** The pedal goes away in the middle of transfers, at every block boundary of short ones and at random
    instants during long ones. Each time the transfer must end with its error, leave the destination (the
    file, or the pedal's slot) as it was or complete, leave no file of its own behind, and the next
    transfer must succeed once the pedal is back. Every run is printed, so the figures can be quoted. */
class UnplugTest : public TransferTest
{
protected:
    /** Puts the pedal back on the bus and waits until it answers again, which takes libusb a moment. */
    void plugBackAndWait()
    {
        // A pedal that vanished by itself leaves the bus on the pedal's own thread.
        for (int i = 0; i < 1000 && pedal->isOnBus() && ! pedal->isPlugged(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        // The fault goes before the pedal comes back, or the next transfer would lose it again.
        // The wait above, at most 1000 times 10 ms, lets a vanishing already under way finish
        // first, so that it cannot undo the plug.
        pedal->clearFaults();
        pedal->plug();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

        // Being back on the bus is not enough: only a format read that succeeds over the same path
        // as a transfer, from opening the pedal to its answer, ends the wait. Failed tries are
        // expected and repeated every 20 ms.
        while (std::chrono::steady_clock::now() < deadline)
        {
            RecordingReport report;
            WavInfo format;

            if (PhraseTransfer::readFormat (getPedal(), format, report).succeeded())
                return;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        // This ends only the helper. The calling loop goes on, and its next transfer then reports
        // its own failure.
        FAIL() << "the pedal did not answer again after it was plugged back";
    }

    /** Files the transfer left in its folder that are not the destination: a half-written phrase. */
    juce::StringArray findLeftovers (const juce::File& destination) const
    {
        juce::StringArray leftovers;

        // The search goes into subfolders and counts folders too. The name source.wav is exempt
        // because the import tests put their input there themselves.
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            if (file != destination && file.getFileName() != "source.wav")
                leftovers.add (file.getFileName());

        // Decoded files lie outside the test's folder, so their full path is listed to show where
        // they were left.
        for (const auto& file : getDecodedFiles())
            leftovers.add (file.getFullPathName());

        return leftovers;
    }

    /** How long a whole transfer takes here and now, in microseconds: the middle of three; 0 when one
        failed. */
    static double timeTransfer (const std::function<bool()>& transfer)
    {
        std::vector<double> times;

        for (int i = 0; i < 3; ++i)
        {
            const auto started = std::chrono::steady_clock::now();

            // One failure makes the whole measurement void. Callers assert that the result is
            // above zero before they build a range of delays from it.
            if (! transfer())
                return 0.0;

            times.push_back (std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - started).count());
        }

        // The middle value shrugs off one slow run: 30, 80 and 32 ms sort to 30, 32 and 80, and 32
        // is returned.
        std::sort (times.begin(), times.end());
        return times[1];
    }

    static int getNumRandomRuns()
    {
        const char* runs = std::getenv ("WAVELIFT_UNPLUG_RUNS");
        // Without the variable there are 100 runs. Text that is no number reads as 0 and is raised
        // to 1, as is a negative count, so the random loops run at least once.
        return runs != nullptr ? juce::jmax (1, std::atoi (runs)) : 100;
    }
};

//==============================================================================
TEST_F (UnplugTest, AtEveryBlockOfAShortExport)
{
    addPedal();
    const auto phrase = makePhraseBytes (4 * 4096 + 1000);
    const std::vector<std::uint8_t> oldBytes { 'o', 'l', 'd' };
    pedal->setSlot (0, phrase);
    const auto destination = folder.getChildFile ("take.wav");
    // Must match the phrase size above: 17384 bytes are four blocks of 4096 and a last one of
    // 1000. Change one and the other has to follow.
    const auto numBlocks = 5;

    std::cout << "[ unplug ] export of " << phrase.size() << " bytes in " << numBlocks << " blocks: the pedal vanishes after block k" << std::endl;
    std::cout << "[ unplug ]   k | outcome                      | destination | left behind | next export" << std::endl;

    // Both ends are included, which makes six rounds: k = 0 loses the pedal before any block has
    // come, k = 5 after the last one.
    for (int k = 0; k <= numBlocks; ++k)
    {
        SCOPED_TRACE ("vanishes after block " + std::to_string (k));
        // The previous round ended with a complete export in this file, so the old content has to
        // be put back before it can be checked for.
        writeFileBytes (destination, oldBytes);

        PedalDataPhaseFault vanish;
        vanish.vanishAfterBlocks = k;
        // Set anew each round, because plugBackAndWait clears the pedal's faults.
        pedal->setDataPhaseFault (PedalDataDirection::toHost, vanish);

        RecordingReport report;
        const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, destination, report);
        const auto bytes = readFileBytes (destination);
        const auto leftovers = findLeftovers (destination);

        // Once every block has come, the phrase is complete and is stored; before that nothing is.
        if (k < numBlocks)
        {
            EXPECT_EQ (outcome.failedStep, Step::dataPhase);
            // libusb's error codes are negative, so this asks for a real USB error beside the
            // failed step, whichever one libusb reports.
            EXPECT_LT (outcome.libusbError, 0);
            EXPECT_EQ (bytes, oldBytes);
        }
        else
        {
            EXPECT_TRUE (outcome.succeeded()) << describe (outcome);
            EXPECT_EQ (bytes, phrase);
        }

        EXPECT_TRUE (leftovers.isEmpty()) << leftovers.joinIntoString (", ");

        plugBackAndWait();
        RecordingReport nextReport;
        const auto next = PhraseTransfer::exportPhrase (getPedal(), 0, destination, nextReport);
        EXPECT_TRUE (next.succeeded()) << describe (next);
        // Checks that the second export replaced the old bytes or the earlier copy with the whole
        // phrase, not merely that it reported success.
        EXPECT_EQ (readFileBytes (destination), phrase);

        // The row is printed whether or not the checks held. PARTIAL stands for anything that is
        // neither the old nor the full content, a missing file included, since that reads as
        // empty.
        std::cout << "[ unplug ]   " << k << " | " << describe (outcome).paddedRight (' ', 28) << " | "
                  << (bytes == oldBytes ? "as it was  " : (bytes == phrase ? "complete   " : "PARTIAL    ")) << " | "
                  << (leftovers.isEmpty() ? "nothing    " : "FILES      ") << " | " << describe (next) << std::endl;
    }
}

TEST_F (UnplugTest, AtEveryBlockOfAShortImport)
{
    addPedal();
    // 300 bytes, far shorter than the file to import, so the old and the new slot content cannot
    // be mistaken for each other.
    const auto oldPhrase = makePhraseBytes (300);
    const auto source = folder.getChildFile ("source.wav");
    // The slot is later compared with these very bytes, so the test relies on a WAV in this format
    // reaching the pedal unconverted.
    const auto fileBytes = AudioFixtures::makeWavBytes (44100, 2, 16, 4 * 4096 + 1000);
    writeFileBytes (source, fileBytes);
    const auto numBlocks = 5;

    std::cout << "[ unplug ] import of " << fileBytes.size() << " bytes in " << numBlocks << " blocks: the pedal vanishes after block k" << std::endl;
    std::cout << "[ unplug ]   k | outcome                      | slot        | left behind | next import" << std::endl;

    for (int k = 0; k <= numBlocks; ++k)
    {
        SCOPED_TRACE ("vanishes after block " + std::to_string (k));
        // The import that closed the previous round filled the slot, so the old phrase is put back
        // each time.
        pedal->setSlot (0, oldPhrase);

        PedalDataPhaseFault vanish;
        vanish.vanishAfterBlocks = k;
        // The direction is the reverse of the export test: here the blocks counted are those the
        // pedal receives.
        pedal->setDataPhaseFault (PedalDataDirection::fromHost, vanish);

        RecordingReport report;
        const auto outcome = PhraseTransfer::importPhrase (getPedal(), 0, source, "unplug-test", report);
        // Read straight from the virtual pedal and not over USB, so it works while the pedal is
        // off the bus.
        const auto slot = pedal->getSlot (0);
        // An import has no destination file; passing the source leaves it as the one file allowed
        // in the folder.
        const auto leftovers = findLeftovers (source);

        if (k < numBlocks)
        {
            EXPECT_EQ (outcome.failedStep, Step::dataPhase);
            EXPECT_LT (outcome.libusbError, 0);
            EXPECT_EQ (slot, oldPhrase);
        }
        else
        {
            EXPECT_TRUE (outcome.succeeded()) << describe (outcome);
            EXPECT_EQ (slot, fileBytes);
        }

        EXPECT_TRUE (leftovers.isEmpty()) << leftovers.joinIntoString (", ");
        // An import may only read its source, even when it breaks off halfway.
        EXPECT_EQ (readFileBytes (source), fileBytes);

        plugBackAndWait();
        RecordingReport nextReport;
        const auto next = PhraseTransfer::importPhrase (getPedal(), 0, source, "unplug-test", nextReport);
        EXPECT_TRUE (next.succeeded()) << describe (next);
        EXPECT_EQ (pedal->getSlot (0), fileBytes);
        // findLeftovers looked after the interrupted import; this looks again after the one that
        // succeeded, which must clear up its decoded file as well.
        EXPECT_TRUE (getDecodedFiles().isEmpty());

        std::cout << "[ unplug ]   " << k << " | " << describe (outcome).paddedRight (' ', 28) << " | "
                  << (slot == oldPhrase ? "as it was  " : (slot == fileBytes ? "complete   " : "PARTIAL    ")) << " | "
                  << (leftovers.isEmpty() ? "nothing    " : "FILES      ") << " | " << describe (next) << std::endl;
    }
}

//==============================================================================
/** What a seeded loop of unplugs at random instants found. */
struct RandomUnplugSummary
{
    // Keyed by the text from describe, so the same step with two different libusb errors is
    // counted under two entries, printed in alphabetical order.
    std::map<juce::String, int> outcomes;
    // Each run raises exactly one of the kept, complete and partial counts, so together they add
    // up to the number of runs.
    int destinationKept = 0;
    int destinationComplete = 0;
    int partial = 0;
    // Counts runs, not files: a run that left three files adds one.
    int leftovers = 0;
    int nextSucceeded = 0;

    void print (const char* what, int runs, std::uint32_t seed, double transferMs) const
    {
        std::cout << "[ unplug ] " << what << ": " << runs << " runs, seed " << seed << ", a whole transfer takes "
                  << juce::String (transferMs, 1) << " ms; the pedal vanishes at a random instant within 1.2 times that" << std::endl;

        for (const auto& [outcome, count] : outcomes)
            std::cout << "[ unplug ]   " << outcome << ": " << count << std::endl;

        std::cout << "[ unplug ]   destination as it was " << destinationKept << ", complete " << destinationComplete << ", partial "
                  << partial << "; runs that left a file behind " << leftovers << "; next transfer succeeded " << nextSucceeded
                  << " of " << runs << std::endl;
    }
};

TEST_F (UnplugTest, AtRandomInstantsOfALongExport)
{
    addPedal();
    // 64 full blocks, 262144 bytes, to give the random instants a long data phase to fall into.
    const auto phrase = makePhraseBytes (64 * 4096);
    const std::vector<std::uint8_t> oldBytes { 'o', 'l', 'd' };
    pedal->setSlot (0, phrase);
    const auto destination = folder.getChildFile ("take.wav");

    // Measured on the machine at hand, so the delays fit a slow one as well as a fast one. These
    // exports leave the whole phrase in the destination, which the loop overwrites before each
    // run.
    const auto transferTime = timeTransfer ([&]
                                            {
                                                RecordingReport report;
                                                return PhraseTransfer::exportPhrase (getPedal(), 0, destination, report).succeeded();
                                            });
    ASSERT_GT (transferTime, 0.0);

    // A fixed seed repeats the same sequence of draws, but not the same outcomes: the delays scale
    // with the measured time, and the threads' timing varies from run to run.
    const std::uint32_t seed = 20261216;
    std::mt19937 random (seed);
    // The range reaches past the end on purpose. With a transfer of 100 ms the delays run from 0
    // to 120 ms, so about one in six falls after a typical export has finished, and success is a
    // legitimate outcome too.
    std::uniform_real_distribution<double> instant (0.0, transferTime * 1.2);
    RandomUnplugSummary summary;
    const auto runs = getNumRandomRuns();

    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        writeFileBytes (destination, oldBytes);
        const auto delay = std::chrono::microseconds ((long long) instant (random));

        // Started before the export, so the delay also covers opening the pedal and the handshake,
        // and the failed step can be an earlier one than the data phase. The delay is captured by
        // value because the thread has its own use of it.
        std::thread unplugger ([this, delay]
                               {
                                   std::this_thread::sleep_for (delay);
                                   pedal->unplug();
                               });

        RecordingReport report;
        const auto outcome = PhraseTransfer::exportPhrase (getPedal(), 0, destination, report);
        // Joined before anything is checked: when the export finishes first, the unplug is still
        // to come, and it must not strike after the pedal has been plugged back or during the next
        // export.
        unplugger.join();

        const auto bytes = readFileBytes (destination);
        const auto leftovers = findLeftovers (destination);
        ++summary.outcomes[describe (outcome)];
        summary.destinationKept += bytes == oldBytes ? 1 : 0;
        summary.destinationComplete += bytes == phrase ? 1 : 0;
        summary.partial += (bytes != oldBytes && bytes != phrase) ? 1 : 0;
        summary.leftovers += leftovers.isEmpty() ? 0 : 1;

        // For an export the outcome and the file must agree both ways: success means the whole
        // phrase, any error means the old bytes untouched.
        EXPECT_EQ (bytes, outcome.succeeded() ? phrase : oldBytes) << describe (outcome);
        EXPECT_TRUE (leftovers.isEmpty()) << leftovers.joinIntoString (", ");

        plugBackAndWait();
        RecordingReport nextReport;
        const auto next = PhraseTransfer::exportPhrase (getPedal(), 0, destination, nextReport);
        EXPECT_TRUE (next.succeeded()) << describe (next);
        // Counts only when the file is right as well, so a transfer that claims success over wrong
        // content shows up in the total below.
        summary.nextSucceeded += next.succeeded() && readFileBytes (destination) == phrase ? 1 : 0;
    }

    // The time was measured in microseconds and is printed in milliseconds.
    summary.print ("long export", runs, seed, transferTime / 1000.0);
    EXPECT_EQ (summary.nextSucceeded, runs);
}

TEST_F (UnplugTest, AtRandomInstantsOfALongImport)
{
    addPedal();
    const auto oldPhrase = makePhraseBytes (300);
    const auto source = folder.getChildFile ("source.wav");
    const auto fileBytes = AudioFixtures::makeWavBytes (44100, 2, 16, 64 * 4096);
    writeFileBytes (source, fileBytes);

    // These imports fill the slot with the file's bytes; each run below puts the old phrase back
    // first.
    const auto transferTime = timeTransfer ([&]
                                            {
                                                RecordingReport report;
                                                return PhraseTransfer::importPhrase (getPedal(), 0, source, "unplug-test", report).succeeded();
                                            });
    ASSERT_GT (transferTime, 0.0);

    // Differs from the export test's seed, so the two tests draw different sequences of delays.
    const std::uint32_t seed = 20261217;
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> instant (0.0, transferTime * 1.2);
    RandomUnplugSummary summary;
    const auto runs = getNumRandomRuns();

    for (int run = 0; run < runs; ++run)
    {
        SCOPED_TRACE ("run " + std::to_string (run));
        pedal->setSlot (0, oldPhrase);
        const auto delay = std::chrono::microseconds ((long long) instant (random));

        std::thread unplugger ([this, delay]
                               {
                                   std::this_thread::sleep_for (delay);
                                   pedal->unplug();
                               });

        RecordingReport report;
        const auto outcome = PhraseTransfer::importPhrase (getPedal(), 0, source, "unplug-test", report);
        // As in the export test, the unplug must be over before the slot is read and the pedal is
        // plugged back.
        unplugger.join();

        const auto slot = pedal->getSlot (0);
        const auto leftovers = findLeftovers (source);
        ++summary.outcomes[describe (outcome)];
        summary.destinationKept += slot == oldPhrase ? 1 : 0;
        // This can exceed the number of successful outcomes, since a slot may be complete although
        // its transfer ended with an error.
        summary.destinationComplete += slot == fileBytes ? 1 : 0;
        summary.partial += (slot != oldPhrase && slot != fileBytes) ? 1 : 0;
        summary.leftovers += leftovers.isEmpty() ? 0 : 1;

        // The pedal may have taken the whole phrase just before it went, even when the transfer could not
        // hear its last block complete.
        EXPECT_TRUE (slot == oldPhrase || slot == fileBytes);

        // Checked in one direction only: success requires the new phrase, while an error allows
        // either the old or the new one.
        if (outcome.succeeded())
        {
            EXPECT_EQ (slot, fileBytes);
        }

        EXPECT_TRUE (leftovers.isEmpty()) << leftovers.joinIntoString (", ");

        plugBackAndWait();
        RecordingReport nextReport;
        const auto next = PhraseTransfer::importPhrase (getPedal(), 0, source, "unplug-test", nextReport);
        EXPECT_TRUE (next.succeeded()) << describe (next);
        summary.nextSucceeded += next.succeeded() && pedal->getSlot (0) == fileBytes ? 1 : 0;
    }

    summary.print ("long import", runs, seed, transferTime / 1000.0);
    EXPECT_EQ (summary.nextSucceeded, runs);
    // A last look once all runs are over: neither the broken imports nor the repeated ones may
    // have left a decoded file.
    EXPECT_TRUE (getDecodedFiles().isEmpty());
}
} // namespace
