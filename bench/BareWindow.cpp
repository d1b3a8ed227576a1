#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The least a JUCE program does to show a window of Wavelift's size: the start-up benchmark's reference
    for the first paint of Wavelift's window. */
class BareWindowApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Bare window"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // A window with no title bar of JUCE's own, which would load fonts, and nothing in it.
        window = std::make_unique<juce::ResizableWindow> ("Bare window", juce::Colours::darkgrey, true);
        window->centreWithSize (621, 385);
        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<juce::ResizableWindow> window;
};

START_JUCE_APPLICATION (BareWindowApplication)
