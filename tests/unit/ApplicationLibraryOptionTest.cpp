#include "app/LibUSB_ForZELKApplication.h"
#include "common/DisplayRequirement.h"
#include "library/LibraryWindow.h"

#include <gtest/gtest.h>

namespace
{
/** Starts the application with a command line. Without SimSun it tells JUCE, for the whole process, to read
    no installed fonts; they are read before that here, for the other tests in this program. */
void initialiseAfterTheFontsAreRead (LibUSB_ForZELKApplication& application, const juce::String& commandLine)
{
    juce::Font::findAllTypefaceNames();
    application.initialise (commandLine);
}
} // namespace

TEST (ApplicationLibraryOption, OpensTheLibraryWindowInsteadOfTheMainWindow)
{
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    LibUSB_ForZELKApplication application;
    initialiseAfterTheFontsAreRead (application, "--library");

    EXPECT_EQ (application.getMainWindow(), nullptr);
    ASSERT_NE (application.getLibraryWindow(), nullptr);
    EXPECT_TRUE (application.getLibraryWindow()->isVisible());
    EXPECT_EQ (application.getLibraryWindow()->getName(), "Wavelift Library");

    application.shutdown();
    EXPECT_EQ (application.getLibraryWindow(), nullptr);
}

TEST (ApplicationLibraryOption, ALaterStartOpensTheLibraryWindowOnlyWhenItAsksForIt)
{
    WAVELIFT_SKIP_WITHOUT_DISPLAY();

    LibUSB_ForZELKApplication application;
    initialiseAfterTheFontsAreRead (application, {});
    ASSERT_NE (application.getMainWindow(), nullptr);
    EXPECT_EQ (application.getLibraryWindow(), nullptr);

    // What JUCE passes on from a later start's command line: anything but the option changes nothing.
    for (const auto* commandLine : { "", "--libraryx", "library", "\"C:\\Music\\--library.wav\"" })
    {
        application.anotherInstanceStarted (commandLine);
        EXPECT_EQ (application.getLibraryWindow(), nullptr) << commandLine;
    }

    application.anotherInstanceStarted ("--library");
    auto* library = application.getLibraryWindow();
    ASSERT_NE (library, nullptr);
    EXPECT_TRUE (library->isVisible());

    // Asked again, the window that is open is brought back, not a second one made.
    library->setVisible (false);
    application.anotherInstanceStarted ("--verbose --library");
    EXPECT_EQ (application.getLibraryWindow(), library);
    EXPECT_TRUE (library->isVisible());
    EXPECT_TRUE (application.getMainWindow()->isVisible());

    application.shutdown();
}
