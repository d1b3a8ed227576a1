#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <sys/types.h>

//==============================================================================
/**
    Records what the test's audio output plays: parec on the monitor of the private PulseAudio's null sink
    (see with-test-audio.sh), as 32-bit float stereo at 44.1 kHz, from start until stop: the very
    samples the program gave its output.
*/
class MonitorRecording final
{
public:
    explicit MonitorRecording (const juce::File& rawFile);
    ~MonitorRecording();

    /** False, with the reason in getError, when parec could not be started. */
    bool start();

    /** Ends parec and reads what it recorded, in 16-bit steps (-32768 to 32767) per channel. */
    std::vector<std::array<int, 2>> stop();

    juce::String getError() const { return error; }

    static constexpr int sampleRate = 44100;

private:
    const juce::File file;
    pid_t recorderPid = -1;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (MonitorRecording)
};
