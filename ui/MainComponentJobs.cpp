/*
 * Carries out one export or import on the job thread that startJob() launches, after it has
 * claimed jobRunning and filled phraseIndex and transferPath. Each job hands the transfer to
 * PhraseTransfer and passes a local report object, whose callbacks feed progress and format
 * details back into the window. Controls are not touched from here: the jobs leave progress and
 * event flags behind, and poll() picks them up on the message thread. Both release jobRunning on
 * every normal return.
 */
#include "MainComponent.h"

#include "transfer/JobOutcomeTexts.h"
#include "transfer/PhraseTransfer.h"

//==============================================================================
void MainComponent::runExportJob()
{
    {
        const juce::ScopedLock lock (stateLock);

        // Leaving here is quiet: disableFlag has not been raised yet, so only the claim made by
        // startJob() has to be given back, or no later job could start.
        if (deviceList.isEmpty())
        {
            jobRunning = false;
            return;
        }
    }

    postStatus ("Exporting");
    const auto slot = (juce::uint32) phraseIndex;
    const auto destination = juce::File::isAbsolutePath (transferPath) ? juce::File (transferPath) : juce::File();
    // startJob() has already set this, so storing it again changes nothing.
    jobRunning = true;
    // Raises one flag and clears its opposite, because poll() enables the controls only when
    // enableFlag arrives alone.
    changeEventFlags (disableFlag, enableFlag);

    struct ExportReport final : public TransferReport
    {
        explicit ExportReport (MainComponent& ownerToPostTo)
            : owner (ownerToPostTo)
        {
        }

        void formatRead (const WavInfo& format) override
        {
            owner.storeWavInfo (format);
            owner.progress = 0.0f;
        }

        void blockMoved (juce::uint32 bytesBefore, int, juce::uint32 totalBytes) override
        {
            // Worked out in double because the product can pass 32 bits: 50,000,000 of 200,000,000
            // bytes gives 25, though 50,000,000 * 100 would not fit.
            owner.progress = (float) ((double) bytesBefore * 100.0 / (double) totalBytes);
        }

        // At shutdown the phrase is not finished: the destination keeps what it held.
        bool shouldStop() override { return owner.shuttingDown.load(); }

        MainComponent& owner;
    };

    ExportReport report (*this);

    // The engine has closed the pedal when it returns, before the job lets go of jobRunning, so a query
    // waiting for the job's end finds the pedal free.
    const auto outcome = PhraseTransfer::exportPhrase ({ usbManager->getTransferContext(), copySelectedDevice() }, slot, destination, report);

    using Step = TransferOutcome::Step;

    // Blocks report the bytes before them, so the last one stays below 100 and the end is set
    // here, for these two failed steps as well.
    if (outcome.succeeded() || outcome.failedStep == Step::dataPhase || outcome.failedStep == Step::write)
        progress = 100.0f;

    const auto texts = JobOutcomeTexts::forExport (outcome);

    if (texts.hasBox)
        showJobErrorBox (texts.boxTitle, texts.boxText);

    postStatus (texts.status);

    changeEventFlags (enableFlag, disableFlag);
    // Kept last: once the claim is free, startJob() may join this thread from the message thread,
    // and slow work after this line would freeze the window.
    jobRunning = false;
}

//==============================================================================
void MainComponent::runImportJob()
{
    {
        // The message thread swaps deviceList under this same lock.
        const juce::ScopedLock lock (stateLock);

        if (deviceList.isEmpty())
        {
            jobRunning = false;
            return;
        }
    }

    jobRunning = true;
    changeEventFlags (disableFlag, enableFlag);
    postStatus ("Importing");

    const auto userPath = transferPath;
    const auto slot = (juce::uint32) phraseIndex;

    struct ImportReport final : public TransferReport
    {
        explicit ImportReport (MainComponent& ownerToPostTo)
            : owner (ownerToPostTo)
        {
        }

        void stageReached (Stage stage) override
        {
            switch (stage)
            {
                case Stage::connecting:
                    return owner.postStatus ("Getting device info");
                case Stage::decoding:
                    return owner.postStatus ("Decoding input file");
                case Stage::sending:
                    return owner.postStatus ("Importing to device");
                case Stage::receiving:
                case Stage::keepingSnapshot:
                case Stage::verifying:
                    break;
            }
        }

        void formatRead (const WavInfo& format) override { owner.storeWavInfo (format); }

        void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes) override
        {
            // A failed block leaves the progress at its last value.
            if (result >= 0)
                owner.progress = (float) ((double) bytesBefore * 100.0 / (double) totalBytes);
        }

        bool shouldStop() override { return owner.shuttingDown.load(); }

        MainComponent& owner;
    };

    ImportReport report (*this);
    const auto source = juce::File::isAbsolutePath (userPath) ? juce::File (userPath) : juce::File();

    // The engine removes the decoded copy before it returns, so that a following import never finds its
    // fresh file deleted under it.
    const auto outcome = PhraseTransfer::importPhrase ({ usbManager->getTransferContext(), copySelectedDevice() },
                                                       slot,
                                                       source,
                                                       "wavelift",
                                                       report);

    if (outcome.succeeded())
        progress = 100.0f;

    // Takes the path as it was given, since source is an empty File when that path is not
    // absolute.
    const auto texts = JobOutcomeTexts::forImport (outcome, userPath);
    postStatus (texts.status);

    if (texts.hasBox)
        showJobErrorBox (texts.boxTitle, texts.boxText);

    changeEventFlags (enableFlag, disableFlag);
    jobRunning = false;
}
