#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    Carries a later start's request to open the library window to the instance that is already running.

    JUCE lets one instance run and tells it of a later start through JUCEApplication::anotherInstanceStarted.
    On Windows JUCE carries the later start's command line itself. On Linux its broadcast is empty, so an
    owner-only Unix socket in the user's runtime folder carries the one request there is.
*/
class InstanceHandOver final
{
public:
    //==============================================================================
    /** Starts listening for later starts; onLibraryRequested is called on the message thread for each
        request that arrives. */
    explicit InstanceHandOver (std::function<void()> onLibraryRequested);
    ~InstanceHandOver();

    /** Why later starts cannot reach this instance, or an empty string when they can. */
    juce::String getListeningProblem() const;

    /** Called by a later start that found an instance running: asks it to open or raise its library
        window. Returns an empty string once the running instance has taken the request, else why not. */
    static juce::String requestLibraryWindow();

private:
    //==============================================================================
    struct Listener;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (InstanceHandOver)
};
