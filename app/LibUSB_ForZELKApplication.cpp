#include "LibUSB_ForZELKApplication.h"

#include "library/LibraryWindow.h"
#include "transfer/JobGate.h"
#include "ui/MainComponent.h"
#include "usb/ZelkLibUSBManager.h"

#include <WaveliftBinaryData.h>
#include <cstdio>
#include <cstdlib>

const juce::String LibUSB_ForZELKApplication::versionString ("1.1.0");
const juce::String LibUSB_ForZELKApplication::libraryOption ("--library");

namespace
{
#if ! JUCE_WINDOWS
/** Whether the system has the SimSun font. JUCE learns the names of the installed typefaces by opening
    every font file, which on a desktop with many fonts holds up the window's first frame; SimSun cannot
    be there without a font file named after it, so the names are read only when there is one. */
bool isSimSunInstalled()
{
    for (const auto* folder : { "/usr/share/fonts", "/usr/local/share/fonts", "~/.fonts", "~/.local/share/fonts" })
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), true, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().containsIgnoreCase ("simsun"))
                return juce::Font::findAllTypefaceNames().contains ("SimSun");
    }

    return false;
}

/** Where JUCE is told to look for installed fonts once it needs none of them: nowhere. */
constexpr const char* noFontFolder = "/nonexistent/wavelift-draws-in-its-own-font";
#endif
} // namespace

//==============================================================================
juce::LookAndFeel_V4::ColourScheme LibUSB_ForZELKApplication::getColourScheme()
{
    return { 0xffe9e9e9, // windowBackground
             0xffe9e9e9, // widgetBackground
             0xffffffff, // menuBackground
             0xffbbbbbb, // outline
             0xffffffff, // defaultText
             0xffa9a9a9, // defaultFill
             0xffffffff, // highlightedText
             0xff42a2c8, // highlightedFill
             0xff000000 }; // menuText
}

LibUSB_ForZELKApplication::LibUSB_ForZELKApplication()
    : lookAndFeel (getColourScheme())
{
}

LibUSB_ForZELKApplication::~LibUSB_ForZELKApplication()
{
    libraryWindow.reset();
    mainWindow.reset();

    // The framework may still refer to the look-and-feel as its default while the member is destroyed.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String LibUSB_ForZELKApplication::getApplicationName() { return "Wavelift" + juce::String (" v") + versionString; }
const juce::String LibUSB_ForZELKApplication::getApplicationVersion() { return versionString; }
bool LibUSB_ForZELKApplication::moreThanOneInstanceAllowed() { return false; }

bool LibUSB_ForZELKApplication::asksForLibraryWindow (const juce::String& commandLine)
{
    return juce::StringArray::fromTokens (commandLine, true).contains (libraryOption);
}

void LibUSB_ForZELKApplication::initialise (const juce::String& commandLine)
{
    instanceHandOver = std::make_unique<InstanceHandOver> ([this]
                                                           {
                                                               anotherInstanceStarted (libraryOption);
                                                           });

    if (const auto problem = instanceHandOver->getListeningProblem(); problem.isNotEmpty())
        std::fprintf (stderr, "Wavelift: a later start cannot ask this one for its library window: %s\n", problem.toRawUTF8());

    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
    auto& defaultLookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    defaultLookAndFeel.setDefaultSansSerifTypefaceName ("SimSun");

#if ! JUCE_WINDOWS
    // SimSun ships with Windows. Where it is missing, JUCE would draw the buttons' and dialogs' texts with
    // no glyphs at all, so the embedded Roboto takes its place: the program never depends on the fonts
    // installed on the user's machine.
    if (! isSimSunInstalled())
    {
        // Every text is then drawn in Roboto, so JUCE has no use for the installed fonts; left to itself,
        // it would open every one of them before the first text could be drawn. A font path of the
        // user's own is respected.
        if (juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {}).isEmpty())
            ::setenv ("JUCE_FONT_PATH", noFontFolder, 1);

        defaultLookAndFeel.setDefaultSansSerifTypeface (MainComponent::getRobotoTypeface());
    }
#endif
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (juce::String(), false));

    repaintPump = std::make_unique<RepaintPump>();

    if (asksForLibraryWindow (commandLine))
        showLibraryWindow();
    else
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void LibUSB_ForZELKApplication::shutdown()
{
    // JUCE ends a start that finds an instance running before initialise; on Linux its own message to that
    // instance goes nowhere, so the request for the library window is carried from here.
    if (instanceHandOver == nullptr)
        handOverToRunningInstance();

    instanceHandOver.reset();

    // A job that still runs talks to the pedal through the manager's libusb context: it ends first.
    if (libraryWindow != nullptr)
        libraryWindow->getLibraryComponent().finishJobsForShutdown();

    libraryWindow.reset();

    if (mainWindow != nullptr)
        if (auto* content = mainWindow->getMainComponent())
            content->finishJobsForShutdown();

    juce::ZelkLibUSBManager::deleteInstance();
    mainWindow.reset();
    repaintPump.reset();
}

void LibUSB_ForZELKApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    if (asksForLibraryWindow (commandLine))
        showLibraryWindow();
}

void LibUSB_ForZELKApplication::handOverToRunningInstance()
{
    if (! asksForLibraryWindow (getCommandLineParameters()))
        return;

    if (const auto problem = InstanceHandOver::requestLibraryWindow(); problem.isNotEmpty())
    {
        std::fprintf (stderr, "Wavelift is running already, but could not be asked to open its library window: %s\n", problem.toRawUTF8());
        setApplicationReturnValue (1);
    }
}

void LibUSB_ForZELKApplication::systemRequestedQuit()
{
    if (isJobRunning())
        return;

    quit();
}

void LibUSB_ForZELKApplication::memoryWarningReceived() {}
bool LibUSB_ForZELKApplication::backButtonPressed() { return false; }

bool LibUSB_ForZELKApplication::isJobRunning() const
{
    if (JobGate::getInstance().isTaken())
        return true;

    if (mainWindow == nullptr)
        return false;

    auto* content = mainWindow->getMainComponent();
    return content != nullptr && content->isJobRunning();
}

void LibUSB_ForZELKApplication::showLibraryWindow()
{
    if (libraryWindow == nullptr)
    {
        if (settings == nullptr)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "Wavelift";
            options.filenameSuffix = ".settings";
            options.storageFormat = juce::PropertiesFile::storeAsXML;
            settings = std::make_unique<juce::PropertiesFile> (
                juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Wavelift").getChildFile ("Wavelift.settings"),
                options);
        }

        libraryWindow = std::make_unique<LibraryWindow> (*settings);
        libraryWindow->onCloseRequested = [this]
        {
            closeWindow (*libraryWindow);
        };
        return;
    }

    libraryWindow->setVisible (true);
    libraryWindow->toFront (true);
    libraryWindow->getLibraryComponent().grabInitialFocus();
}

void LibUSB_ForZELKApplication::closeWindow (juce::DocumentWindow& window)
{
    if (isJobRunning())
        return;

    const auto mainShown = mainWindow != nullptr && mainWindow->isVisible() && &window != mainWindow.get();
    const auto libraryShown = libraryWindow != nullptr && libraryWindow->isVisible() && &window != libraryWindow.get();

    if (! mainShown && ! libraryShown)
    {
        systemRequestedQuit();
        return;
    }

    // The main window owns the connection for the whole program, so it is only hidden; the library
    // window goes, once the close button's click has returned.
    if (&window == mainWindow.get())
    {
        mainWindow->setVisible (false);
        return;
    }

    juce::MessageManager::callAsync ([this]
                                     {
                                         libraryWindow.reset();
                                     });
}

//==============================================================================
LibUSB_ForZELKApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);

    mainComponent = new MainComponent();
    setContentOwned (mainComponent, true);

#if ! JUCE_WINDOWS
    // Windows takes the icon from the program's resources; elsewhere the window is given the same picture,
    // once its first frame is on the screen. With the system's title bar, only the native window shows it:
    // DocumentWindow::setIcon would only draw it in a title bar of JUCE's own.
    mainComponent->onFirstFrameShown = [this]
    {
        if (auto* peer = getPeer())
            peer->setIcon (juce::ImageCache::getFromMemory (BinaryData::icon_png, BinaryData::icon_pngSize));
    };
#endif

    centreWithSize (getWidth(), getHeight());
    setResizable (false, false);
    setVisible (true);
}

LibUSB_ForZELKApplication::MainWindow::~MainWindow() = default;

void LibUSB_ForZELKApplication::MainWindow::closeButtonPressed()
{
    if (mainComponent != nullptr && mainComponent->isJobRunning())
        return;

    if (auto* application = dynamic_cast<LibUSB_ForZELKApplication*> (juce::JUCEApplication::getInstance()))
        application->closeWindow (*this);
    else
        juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

bool LibUSB_ForZELKApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('l', juce::ModifierKeys::commandModifier, 0))
    {
        if (auto* application = dynamic_cast<LibUSB_ForZELKApplication*> (juce::JUCEApplication::getInstance()))
            application->showLibraryWindow();

        return true;
    }

    return DocumentWindow::keyPressed (key);
}
