#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    Chooses where playback is heard: the audio system (ALSA; WASAPI or DirectSound on Windows), its output
    device and the sample rate, on an AudioDeviceManager. A choice takes effect at once; onChoiceMade is
    then called, so that the owner can keep it (AudioDeviceManager::createStateXml). When no output can be
    opened, the chooser says so in its status line.
*/
class OutputDeviceChooser final : public juce::Component,
                                  private juce::ChangeListener
{
public:
    explicit OutputDeviceChooser (juce::AudioDeviceManager& manager);
    ~OutputDeviceChooser() override;

    /** Opens the chooser in a dialog window of its own titled "Audio output". */
    static void showInDialog (juce::AudioDeviceManager& manager, juce::Component* parent, std::function<void()> onChoiceMade);

    std::function<void()> onChoiceMade;

    void resized() override;

    static constexpr int preferredWidth = 420;
    static constexpr int preferredHeight = 150;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refresh();
    void chooseType();
    void chooseDevice();
    void chooseSampleRate();
    void applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);

    juce::AudioDeviceManager& deviceManager;
    juce::Label typeLabel { {}, "Audio system" }, deviceLabel { {}, "Output" }, rateLabel { {}, "Sample rate" };
    juce::ComboBox typeBox, deviceBox, rateBox;
    juce::Label statusLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputDeviceChooser)
};
