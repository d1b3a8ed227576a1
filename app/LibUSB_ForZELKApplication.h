#pragma once

#include "InstanceHandOver.h"
#include "RepaintPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LibraryWindow;
class MainComponent;

//==============================================================================
/**
    The application: installs the look-and-feel and the default font, opens the main window and, when
    asked, the library window, and refuses to quit or close a window while a transfer job is running.

    Only one instance runs. Started with --library it opens the library window instead of the main
    window; a later start with --library has the running instance open or raise its library window
    (JUCE tells it through anotherInstanceStarted), and any other later start leaves it alone.
*/
class LibUSB_ForZELKApplication final : public juce::JUCEApplication
{
public:
    //==============================================================================
    LibUSB_ForZELKApplication();
    ~LibUSB_ForZELKApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    //==============================================================================
    /** The main window: the main component as its owned content, at the component's fixed size. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override;

        void closeButtonPressed() override;

        /** Ctrl+L opens the library window; nothing in the window shows it. */
        bool keyPressed (const juce::KeyPress& key) override;

        MainComponent* getMainComponent() const noexcept { return mainComponent; }

    private:
        MainComponent* mainComponent = nullptr;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** Opens the library window, or brings it to the front and gives it the focus when it is open. The way
        in for everything that asks for the library (Ctrl+L in the main window, the command line, a second
        start). Message thread. */
    void showLibraryWindow();

    /** The library window while it is open, or null. */
    LibraryWindow* getLibraryWindow() const noexcept { return libraryWindow.get(); }

    /** Closes a window at the user's request: refused while a job runs; the program ends with the last
        window that was open. Message thread. */
    void closeWindow (juce::DocumentWindow& window);

    /** Whether a command line asks for the library window. */
    static bool asksForLibraryWindow (const juce::String& commandLine);

    static const juce::String libraryOption;

    /** The colour scheme of the program's look-and-feel. */
    static juce::LookAndFeel_V4::ColourScheme getColourScheme();

    static const juce::String versionString;

private:
    bool isJobRunning() const;
    void handOverToRunningInstance();

    juce::LookAndFeel_V4 lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<LibraryWindow> libraryWindow;
    std::unique_ptr<RepaintPump> repaintPump;
    std::unique_ptr<InstanceHandOver> instanceHandOver;
};
