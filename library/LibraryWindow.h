#pragma once

#include "LibraryComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    The library window, "Wavelift Library": the library component as its content, resizable down to a
    size where every command and a few slots still show. It takes its size and place from the settings
    and keeps them there when it goes.
*/
class LibraryWindow final : public juce::DocumentWindow
{
public:
    /** The settings must outlive the window. */
    explicit LibraryWindow (juce::PropertiesFile& settingsToUse);
    ~LibraryWindow() override;

    /** Asks the owner to close the window; refused while a job runs, as the compact window's close is. */
    void closeButtonPressed() override;

    /** Focus that comes to the window itself, as when it is first shown, goes on to the slot list. */
    void focusGained (FocusChangeType cause) override;

    /** Told when the user closes the window; the owner deletes it (or quits). */
    std::function<void()> onCloseRequested;

    LibraryComponent& getLibraryComponent() noexcept { return *libraryComponent; }

    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 420;

    static const juce::String title;

private:
    juce::PropertiesFile& settings;
    LibraryComponent* libraryComponent = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryWindow)
};
