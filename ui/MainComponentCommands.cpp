#include "MainComponent.h"

#include "DragWriteConfirm.h"
#include "WriteConfirm.h"
#include "transfer/JobGate.h"

#include <system_error>
#include <thread>

namespace
{
const juce::Colour confirmWindowColour (0xff0e345a);

juce::DialogWindow* launchConfirmWindow (juce::Component* dialog, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (dialog);
    options.dialogTitle = title;
    options.dialogBackgroundColour = confirmWindowColour;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.componentToCentreAround = nullptr;
    return options.launchAsync();
}
} // namespace

//==============================================================================
void MainComponent::buttonClicked (juce::Button* buttonThatWasClicked)
{
    if (buttonThatWasClicked == refreshButton.get())
    {
        wantedListingReasons |= refreshReason;
        readDeviceListIfWanted();
    }
    else if (buttonThatWasClicked == writeButton.get() || buttonThatWasClicked == importButton.get())
    {
        // A click that slips in before the poll has disabled the buttons, or while another command still
        // asks its question, asks nothing: no job could start.
        if (isBusyOrQuitting())
            return;

        dialogOpen = true;
        auto* dialog = new WriteConfirm();
        dialog->setSupportedFormats (audioWildcard);

        auto* window = launchConfirmWindow (dialog, "Export to device");
        confirmWindow = window;
        juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::forComponent (writeConfirmCallback, this));
        dialog->toFront (true);
    }
    else if (buttonThatWasClicked == readButton.get() || buttonThatWasClicked == exportButton.get())
    {
        if (isBusyOrQuitting())
            return;

        // The save dialog may be a program of its own that leaves this window working while it is open.
        dialogOpen = true;
        const auto destination = chooseFileToExport();
        dialogOpen = false;

        if (destination != juce::File())
            startJob (&MainComponent::runExportJob, phraseCombo->getSelectedItemIndex(), destination.getFullPathName());
    }
}

void MainComponent::handleConfirmResult (int result)
{
    if (result >= 1000)
    {
        dialogOpen = false;

        if (result != 1000)
            startJob (&MainComponent::runImportJob, phraseCombo->getSelectedItemIndex(), droppedPath);

        return;
    }

    if (result == 0)
    {
        dialogOpen = false;
        return;
    }

    // The question window is deleted once this callback returns; the open dialog waits for that, so the
    // question does not stay on screen behind it.
    juce::MessageManager::callAsync ([safeThis = SafePointer<MainComponent> (this)]
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->chooseFileAndImport();
                                     });
}

void MainComponent::chooseFileAndImport()
{
    dialogOpen = true;
    const auto source = chooseFileToImport();
    dialogOpen = false;

    if (source != juce::File())
        startJob (&MainComponent::runImportJob, phraseCombo->getSelectedItemIndex(), source.getFullPathName());
}

void MainComponent::writeConfirmCallback (int result, MainComponent* component)
{
    if (component != nullptr)
        component->handleConfirmResult (result);
}

void MainComponent::dropConfirmCallback (int result, MainComponent* component)
{
    if (component != nullptr)
        component->handleConfirmResult (result + 1000);
}

//==============================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The buttons go off only at the next poll after a job starts; the job itself says so at once.
    if (! importButton->isEnabled() || isBusyOrQuitting())
        return false;

    if (files.size() != 1)
        return false;

    return files[0].toLowerCase().endsWith (".wav");
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop that was welcome while it hovered may land after a job or a dialog has begun; asking then
    // would lead to a Replace that could not start anything.
    if (! isInterestedInFileDrag (files))
        return;

    dialogOpen = true;
    droppedPath = files[0];

    auto* dialog = new DragWriteConfirm (droppedPath);
    auto* window = launchConfirmWindow (dialog, "Write to device");
    confirmWindow = window;
    juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::forComponent (dropConfirmCallback, this));
    dialog->toFront (true);
}

//==============================================================================
juce::File MainComponent::chooseFileToExport()
{
    juce::FileChooser chooser ("save as a Wave PCM(*.wav)", juce::File(), "*.wav", true, false, this);

    if (chooser.browseForFileToSave (true))
        return chooser.getResult();

    return {};
}

juce::File MainComponent::chooseFileToImport()
{
    juce::FileChooser chooser ("Choose a wave file to load.", juce::File(), audioWildcard, true, false, nullptr);

    if (chooser.browseForFileToOpen())
        return chooser.getResult();

    return {};
}

bool MainComponent::startJob (void (MainComponent::*job)(), int slot, const juce::String& path)
{
    if (isQuitRequested())
        return false;

    // The claim is made here, on the message thread, in one atomic step: no second start can slip in
    // between this check and the job's own start on its thread.
    auto wasRunning = false;

    if (! jobRunning.compare_exchange_strong (wasRunning, true))
        return false;

    // The last job has let go of its claim, so its thread has nothing left to do but return.
    if (jobThread.joinable())
        jobThread.join();

    // The whole program runs one job at a time; the library window may have one running.
    if (! JobGate::getInstance().tryEnter (this))
    {
        jobRunning = false;
        return false;
    }

    phraseIndex = slot;
    transferPath = path;

    try
    {
        // A query that is still talking to the pedal finishes first: the pedal serves one exchange at a
        // time.
        jobThread = launchJobThread ([this, job]
                                     {
                                         queryWorker.waitUntilIdle();

                                         {
                                             const std::lock_guard<std::mutex> exchange (JobGate::getInstance().getExchangeLock());
                                             (this->*job)();
                                         }

                                         JobGate::getInstance().leave (this);
                                     });
    }
    catch (const std::system_error& error)
    {
        JobGate::getInstance().leave (this);
        jobRunning = false;

        const auto isExport = job == &MainComponent::runExportJob;
        showJobErrorBox (isExport ? "Export Error" : "Import Error",
                         "The transfer could not be started: " + juce::String (error.what()));
        postStatus (isExport ? "Export fail" : "Import Error");
        return false;
    }

    return true;
}

std::thread MainComponent::launchJobThread (std::function<void()> job)
{
    return std::thread (std::move (job));
}

bool MainComponent::isQuitRequested() const
{
    if (shuttingDown.load())
        return true;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->hasStopMessageBeenSent();
}

bool MainComponent::isBusyOrQuitting() const
{
    return jobRunning.load() || dialogOpen || isQuitRequested() || JobGate::getInstance().isTakenByAnother (this);
}

void MainComponent::finishJobsForShutdown()
{
    shuttingDown = true;

    // The reading uses the manager's libusb context, which the caller deletes next.
    listReader.stop();

    if (jobThread.joinable())
        jobThread.join();
}
