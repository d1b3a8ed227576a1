/*
 * Finds the modal alert and dialog windows among the desktop's top-level components, so that tests
 * can inspect them. The public finders fix the templates to one window type. The pointers they
 * return belong to the caller no more than the windows do, and last only as long as those windows.
 */
#include "ModalWindows.h"

namespace
{
template <typename WindowType>
std::vector<WindowType*> findModalWindows()
{
    std::vector<WindowType*> found;
    auto& desktop = juce::Desktop::getInstance();

    for (int index = 0; index < desktop.getNumComponents(); ++index)
        if (auto* window = dynamic_cast<WindowType*> (desktop.getComponent (index)))
            if (window->isCurrentlyModal (false))
                found.push_back (window);

    return found;
}

template <typename WindowType>
WindowType* findModalWindow (const juce::String& title)
{
    for (auto* window : findModalWindows<WindowType>())
        if (window->getName() == title)
            return window;

    return nullptr;
}
} // namespace

std::vector<juce::AlertWindow*> findAlertWindows()
{
    return findModalWindows<juce::AlertWindow>();
}

juce::AlertWindow* findAlertWindow (const juce::String& title)
{
    return findModalWindow<juce::AlertWindow> (title);
}

juce::DialogWindow* findDialogWindow (const juce::String& title)
{
    return findModalWindow<juce::DialogWindow> (title);
}

juce::String getAlertText (const juce::AlertWindow& alert)
{
    // The window keeps its text only as its accessible description: "title. message".
    const auto text = alert.getDescription();
    // The 2 skips the full stop and space: "Error. No reply" with the name "Error" is cut at 7 and
    // gives "No reply".
    return text.startsWith (alert.getName() + ". ") ? text.substring (alert.getName().length() + 2) : text;
}
