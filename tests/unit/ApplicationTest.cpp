#include "app/LibUSB_ForZELKApplication.h"
#include "common/DisplayRequirement.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
/** Reaches the job flag of a main component the window made itself, as a running job would set it. */
struct JobFlag final : public MainComponent
{
    static std::atomic<bool>& of (MainComponent& component) { return component.*(&JobFlag::jobRunning); }
};

/** Starts the application. Without SimSun it tells JUCE, for the whole process, to read no installed
    fonts; JUCE reads them once per process, so they are read before that here, for the other tests in
    this program that draw in the system's fonts. */
void initialiseAfterTheFontsAreRead (LibUSB_ForZELKApplication& application)
{
    juce::Font::findAllTypefaceNames();
    application.initialise ({});
}
} // namespace

TEST (Application, OpensOneFixedWindowTitledWithNameAndVersion)
{
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    LibUSB_ForZELKApplication application;
    initialiseAfterTheFontsAreRead (application);

    auto* window = application.getMainWindow();
    ASSERT_NE (window, nullptr);

    EXPECT_EQ (window->getName(), "Wavelift v1.1.0");
    EXPECT_EQ (application.getApplicationVersion(), "1.1.0");
    EXPECT_FALSE (application.moreThanOneInstanceAllowed());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isVisible());

    ASSERT_NE (window->getMainComponent(), nullptr);
    EXPECT_EQ (window->getContentComponent(), window->getMainComponent());
    EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), 621);
    EXPECT_EQ (window->getContentComponent()->getBounds().getHeight(), 385);

    // The default look-and-feel is the program's: white default text, the grey window background.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xffe9e9e9));
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xffe9e9e9));
    EXPECT_EQ (juce::translate ("Pedal is connected"), "Pedal is connected");

    // The buttons' text is drawn in the default typeface, which must have glyphs whatever fonts the
    // machine has: the enabled export button shows black text pixels.
    auto* content = window->getContentComponent();
    const auto exportArea = juce::Rectangle<int> (124, 262, 174, 31);
    const auto snapshot = content->createComponentSnapshot (exportArea, true, 1.0f);
    auto blackPixels = 0;

    for (int y = 0; y < snapshot.getHeight(); ++y)
        for (int x = 0; x < snapshot.getWidth(); ++x)
            if (snapshot.getPixelAt (x, y).getBrightness() < 0.25f)
                ++blackPixels;

    EXPECT_GT (blackPixels, 100);

    application.shutdown();
    EXPECT_EQ (application.getMainWindow(), nullptr);
    EXPECT_EQ (juce::ZelkLibUSBManager::getInstanceWithoutCreating(), nullptr);
}

TEST (Application, RefusesToCloseOrQuitWhileAJobRuns)
{
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    LibUSB_ForZELKApplication application;
    initialiseAfterTheFontsAreRead (application);
    auto* window = application.getMainWindow();
    ASSERT_NE (window, nullptr);

    JobFlag::of (*window->getMainComponent()) = true;

    window->closeButtonPressed();
    application.systemRequestedQuit();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ (application.getMainWindow(), window);
    EXPECT_TRUE (window->isOnDesktop());

    JobFlag::of (*window->getMainComponent()) = false;
    application.shutdown();
}
