#include "LibraryWindow.h"

#include "transfer/JobGate.h"

const juce::String LibraryWindow::title ("Wavelift Library");

namespace
{
const juce::String windowStateKey ("libraryWindowState");
} // namespace

LibraryWindow::LibraryWindow (juce::PropertiesFile& settingsToUse)
    : DocumentWindow (title, juce::Colours::white, DocumentWindow::allButtons)
    , settings (settingsToUse)
{
    setUsingNativeTitleBar (true);

    libraryComponent = new LibraryComponent (settings);
    setContentOwned (libraryComponent, true);

    setResizable (true, false);
    setResizeLimits (minimumWidth, minimumHeight, 8192, 8192);

    // A place saved on a screen that is no longer there is not restored: the window would be out of reach.
    const auto savedState = settings.getValue (windowStateKey);

    if (savedState.isEmpty() || ! restoreWindowStateFromString (savedState)
        || juce::Desktop::getInstance().getDisplays().getDisplayForRect (getBounds()) == nullptr)
        centreWithSize (libraryComponent->getWidth(), libraryComponent->getHeight());

    setVisible (true);

    // The slot list has the keyboard focus from the start.
    libraryComponent->grabInitialFocus();
}

LibraryWindow::~LibraryWindow()
{
    settings.setValue (windowStateKey, getWindowStateAsString());
    settings.saveIfNeeded();
}

void LibraryWindow::focusGained (FocusChangeType cause)
{
    DocumentWindow::focusGained (cause);

    if (hasKeyboardFocus (false))
        libraryComponent->grabInitialFocus();
}

void LibraryWindow::closeButtonPressed()
{
    if (libraryComponent->isJobRunning() || JobGate::getInstance().isTaken())
        return;

    if (onCloseRequested)
        onCloseRequested();
}
