#include "InstanceHandOver.h"

// JUCE's own broadcast carries a later start's command line to anotherInstanceStarted on Windows: there is
// nothing to listen for here, and nothing left to send.
struct InstanceHandOver::Listener
{
};

InstanceHandOver::InstanceHandOver (std::function<void()>) {}
InstanceHandOver::~InstanceHandOver() = default;

juce::String InstanceHandOver::getListeningProblem() const { return {}; }
juce::String InstanceHandOver::requestLibraryWindow() { return {}; }
