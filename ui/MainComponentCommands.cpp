#include "MainComponent.h"

#include "DragWriteConfirm.h"
#include "WriteConfirm.h"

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
        // Pressed by the user, so the chosen pedal is asked again even when it is still there.
        if (const auto chosen = refreshDeviceList(); chosen >= 0)
        {
            queryDevice (chosen);
            return;
        }

        if (deviceList.isEmpty())
        {
            queryDevice (-1);
        }
        else
        {
            selectDevice (0);
            queryDevice (0);
        }
    }
    else if (buttonThatWasClicked == writeButton.get() || buttonThatWasClicked == importButton.get())
    {
        // A click that slips in before the poll has disabled the buttons asks nothing: no job could start.
        if (jobRunning.load())
            return;

        auto* dialog = new WriteConfirm();
        dialog->setSupportedFormats (audioWildcard);

        auto* window = launchConfirmWindow (dialog, "Export to device");
        confirmWindow = window;
        juce::ModalComponentManager::getInstance()->attachCallback (window, juce::ModalCallbackFunction::forComponent (writeConfirmCallback, this));
        dialog->toFront (true);
    }
    else if (buttonThatWasClicked == readButton.get() || buttonThatWasClicked == exportButton.get())
    {
        if (jobRunning.load())
            return;

        const auto destination = chooseFileToExport();

        if (destination != juce::File())
            startJob (&MainComponent::runExportJob, phraseCombo->getSelectedItemIndex(), destination.getFullPathName());
    }
}

void MainComponent::handleConfirmResult (int result)
{
    if (result >= 1000)
    {
        if (result != 1000)
            startJob (&MainComponent::runImportJob, phraseCombo->getSelectedItemIndex(), droppedPath);

        return;
    }

    if (result == 0)
        return;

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
    const auto source = chooseFileToImport();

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
    if (! importButton->isEnabled())
        return false;

    if (files.size() != 1)
        return false;

    return files[0].toLowerCase().endsWith (".wav");
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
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
    // The claim is made here, on the message thread, in one atomic step: no second start can slip in
    // between this check and the job's own start on its thread.
    auto wasRunning = false;

    if (! jobRunning.compare_exchange_strong (wasRunning, true))
        return false;

    phraseIndex = slot;
    transferPath = path;

    // A query that is still talking to the pedal finishes first: the pedal serves one exchange at a time.
    std::thread ([this, job]
                 {
                     queryWorker.waitUntilIdle();
                     (this->*job)();
                 })
        .detach();
    return true;
}
