#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** One JUCE GUI initialiser for the whole test binary: snapshots, timers, message loop and windows. */
class JuceEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Without an application object JUCE keeps Xlib's default error handler, which ends the process
        // on a harmless BadAtom when a window opens on an X server with no window manager. A factory that
        // makes no application lets JUCE install its own handler.
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
        {
            return nullptr;
        };
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
