/*
 * Stands in for the window's component in tests: it answers the dialogs, starts jobs directly and
 * records the texts that appear. The overridden timerCallback runs the base class's first, then
 * adds the labels' text to the shown lists. Posted status takes another path: a watcher thread
 * samples statusText under stateLock into a list that may be read only after that thread is
 * joined.
 */
#include "TestMainComponent.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace
{
// Compares with the last entry only, so A, A, B, A is kept as A, B, A. Empty text is skipped
// without a trace: A, empty, A leaves a single A.
void appendIfChanged (juce::StringArray& texts, const juce::String& text)
{
    if (text.isNotEmpty() && (texts.isEmpty() || texts[texts.size() - 1] != text))
        texts.add (text);
}
} // namespace

//==============================================================================
TestMainComponent::TestMainComponent() = default;

TestMainComponent::~TestMainComponent()
{
    // Joined here because the watcher uses members of this object, and destroying a std::thread
    // that is still joinable ends the process.
    stopWatchingPostedStatus();

    // The job must not outlive the part of the component it might reach.
    finishJobsForShutdown();
}

//==============================================================================
juce::StringArray TestMainComponent::getPhraseItems() const
{
    juce::StringArray items;

    for (int i = 0; i < phraseCombo->getNumItems(); ++i)
        items.add (phraseCombo->getItemText (i));

    return items;
}

juce::String TestMainComponent::getSelectedIdentifier()
{
    const juce::ScopedLock lock (stateLock);
    return selectedIdentifier;
}

WavInfo TestMainComponent::getWavInfo()
{
    const juce::ScopedLock lock (stateLock);
    return wavInfo;
}

int TestMainComponent::getNumListedDevices()
{
    const juce::ScopedLock lock (stateLock);
    return deviceList.size();
}

//==============================================================================
bool TestMainComponent::startExport (int slot, const juce::File& destination)
{
    return startJob (&MainComponent::runExportJob, slot, destination.getFullPathName());
}

bool TestMainComponent::startImport (int slot, const juce::File& source)
{
    return startJob (&MainComponent::runImportJob, slot, source.getFullPathName());
}

//==============================================================================
juce::StringArray TestMainComponent::getShownProgressTexts() const
{
    return shownProgressTexts;
}

juce::StringArray TestMainComponent::getShownStatusTexts() const
{
    return shownStatusTexts;
}

void TestMainComponent::forgetShownTexts()
{
    shownProgressTexts.clear();
    shownStatusTexts.clear();
}

void TestMainComponent::startWatchingPostedStatus()
{
    // An earlier watcher has to be gone before its list is cleared and its thread object is
    // assigned again.
    stopWatchingPostedStatus();
    postedStatusTexts.clear();
    // Set before the thread starts, or its loop could end at once.
    watchingStatus = true;

    statusWatcher = std::thread ([this]
                                 {
                                     while (watchingStatus.load())
                                     {
                                         juce::String posted;

                                         {
                                             // Held for the copy alone, so a job that needs the
                                             // lock does not wait through the sleep.
                                             const juce::ScopedLock lock (stateLock);
                                             posted = statusText;
                                         }

                                         appendIfChanged (postedStatusTexts, posted);
                                         std::this_thread::sleep_for (std::chrono::microseconds (100));
                                     }
                                 });
}

juce::StringArray TestMainComponent::stopWatchingPostedStatus()
{
    watchingStatus = false;

    // Not joinable when no watch was started or it has already been stopped; the call then just
    // returns the list as it stands.
    if (statusWatcher.joinable())
        statusWatcher.join();

    return postedStatusTexts;
}

void TestMainComponent::timerCallback (int timerID)
{
    MainComponent::timerCallback (timerID);

    if (timerID == pollTimer)
    {
        appendIfChanged (shownProgressTexts, progressLabel->getText());
        appendIfChanged (shownStatusTexts, statusLabel->getText());
    }
}

//==============================================================================
juce::File TestMainComponent::chooseFileToExport()
{
    ++numExportDialogs;
    runWhileFileDialogOpen();
    // Read after the action has run, so the action can still change the answer.
    return exportDialogAnswer;
}

juce::File TestMainComponent::chooseFileToImport()
{
    ++numImportDialogs;
    runWhileFileDialogOpen();
    return importDialogAnswer;
}

void TestMainComponent::runWhileFileDialogOpen()
{
    // Taken out first: a second dialog that opens from inside must not run it again.
    const auto action = std::exchange (whileFileDialogOpen, nullptr);

    if (action != nullptr)
        action();
}

std::thread TestMainComponent::launchJobThread (std::function<void()> job)
{
    // Thrown before the count goes up, with the error std::thread itself gives when no thread can
    // be made.
    if (failToStartThreads)
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again), "thread");

    ++numJobThreadsStarted;
    return MainComponent::launchJobThread (std::move (job));
}
