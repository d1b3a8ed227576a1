/*
 * Lets the user pick the audio system, output device and sample rate, while the AudioDeviceManager
 * holds the real state. A choice in a box goes to the manager; refresh() then rebuilds the boxes
 * and the status line from what the manager reports, either directly after a new setup or through
 * the change callback. The boxes are filled silently, so a refresh does not count as a choice.
 * onChoiceMade is called once a choice has been passed on.
 */
#include "OutputDeviceChooser.h"

#include "LightDialogColours.h"

OutputDeviceChooser::OutputDeviceChooser (juce::AudioDeviceManager& manager)
    : deviceManager (manager)
{
    for (auto* field : std::initializer_list<juce::Component*> { &typeLabel, &deviceLabel, &rateLabel, &statusLabel, &typeBox, &deviceBox, &rateBox })
        LightDialogColours::applyTo (*field);

    for (auto* label : { &typeLabel, &deviceLabel, &rateLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (label);
    }

    // With true the label sits to the left of its box and follows it, so resized() only leaves
    // room for these labels and sets no bounds for them.
    typeLabel.attachToComponent (&typeBox, true);
    deviceLabel.attachToComponent (&deviceBox, true);
    rateLabel.attachToComponent (&rateBox, true);

    typeBox.setTitle ("Audio system");
    typeBox.setHelpText ("The computer's audio system that playback goes through");
    deviceBox.setTitle ("Output");
    deviceBox.setHelpText ("The output device playback is heard on");
    rateBox.setTitle ("Sample rate");
    rateBox.setHelpText ("The rate the output runs at; a phrase in another rate is resampled as it plays");

    for (auto* box : { &typeBox, &deviceBox, &rateBox })
        addAndMakeVisible (box);

    addAndMakeVisible (statusLabel);

    typeBox.onChange = [this]
    {
        chooseType();
    };
    deviceBox.onChange = [this]
    {
        chooseDevice();
    };
    rateBox.onChange = [this]
    {
        chooseSampleRate();
    };

    // Paired with the removal in the destructor; the manager is held by reference and must outlive
    // this component.
    deviceManager.addChangeListener (this);
    refresh();
    setSize (preferredWidth, preferredHeight);
}

OutputDeviceChooser::~OutputDeviceChooser()
{
    deviceManager.removeChangeListener (this);
}

void OutputDeviceChooser::showInDialog (juce::AudioDeviceManager& manager, juce::Component* parent, std::function<void()> onChoiceMade)
{
    auto chooser = std::make_unique<OutputDeviceChooser> (manager);
    chooser->onChoiceMade = std::move (onChoiceMade);

    juce::DialogWindow::LaunchOptions options;
    // The dialog owns the chooser from here and outlives this call, as launchAsync() returns at
    // once; the manager has to last as long as the dialog.
    options.content.setOwned (chooser.release());
    options.dialogTitle = "Audio output";
    options.dialogBackgroundColour = LightDialogColours::ground;
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

//==============================================================================
void OutputDeviceChooser::resized()
{
    auto area = getLocalBounds().reduced (12);
    // Leaves 100 pixels for the attached labels. Each box takes 26 and a gap of 6, so their tops
    // are at 12, 44 and 76, and the status line starts at 108 across the full width.
    area.removeFromLeft (100);

    for (auto* box : { &typeBox, &deviceBox, &rateBox })
    {
        box->setBounds (area.removeFromTop (26));
        area.removeFromTop (6);
    }

    statusLabel.setBounds (getLocalBounds().reduced (12).withTop (area.getY()));
}

void OutputDeviceChooser::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void OutputDeviceChooser::refresh()
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    auto* currentType = deviceManager.getCurrentDeviceTypeObject();
    auto* device = deviceManager.getCurrentAudioDevice();

    // dontSendNotification matters here and below: a notification would run onChange and choose a
    // device while the boxes are being filled.
    typeBox.clear (juce::dontSendNotification);

    for (int i = 0; i < types.size(); ++i)
    {
        // Ids start at 1 because a combo box uses 0 for no selection; chooseType() takes the 1 off
        // again.
        typeBox.addItem (types[i]->getTypeName(), i + 1);

        if (types[i] == currentType)
            typeBox.setSelectedId (i + 1, juce::dontSendNotification);
    }

    deviceBox.clear (juce::dontSendNotification);

    if (currentType != nullptr)
    {
        const auto names = currentType->getDeviceNames (false);

        for (int i = 0; i < names.size(); ++i)
        {
            deviceBox.addItem (names[i], i + 1);

            if (device != nullptr && names[i] == device->getName())
                deviceBox.setSelectedId (i + 1, juce::dontSendNotification);
        }
    }

    rateBox.clear (juce::dontSendNotification);

    if (device != nullptr)
    {
        for (const auto rate : device->getAvailableSampleRates())
        {
            // The id is the rate itself, 44100 for 44100 Hz, so chooseSampleRate() can use the
            // selected id directly.
            rateBox.addItem (juce::String (juce::roundToInt (rate)) + " Hz", juce::roundToInt (rate));

            if (rate == device->getCurrentSampleRate())
                rateBox.setSelectedId (juce::roundToInt (rate), juce::dontSendNotification);
        }
    }

    typeBox.setEnabled (types.size() > 1);
    deviceBox.setEnabled (deviceBox.getNumItems() > 0);
    rateBox.setEnabled (rateBox.getNumItems() > 0);

    statusLabel.setText (device != nullptr ? "Playing through " + device->getName()
                                           : juce::String ("No audio output could be opened"),
                         juce::dontSendNotification);
}

void OutputDeviceChooser::chooseType()
{
    const auto& types = deviceManager.getAvailableDeviceTypes();
    const auto index = typeBox.getSelectedId() - 1;

    // With nothing selected the id is 0 and the index -1, which is turned away here.
    if (juce::isPositiveAndBelow (index, types.size()))
    {
        deviceManager.setCurrentAudioDeviceType (types[index]->getTypeName(), true);

        if (onChoiceMade != nullptr)
            onChoiceMade();
    }
}

void OutputDeviceChooser::chooseDevice()
{
    // Starting from the current setup keeps the settings not touched here, such as the input
    // device.
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.outputDeviceName = deviceBox.getText();
    setup.useDefaultOutputChannels = true;
    // Another device may not run at the rate the last one did: let it choose.
    setup.sampleRate = 0;
    applySetup (setup);
}

void OutputDeviceChooser::chooseSampleRate()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.sampleRate = rateBox.getSelectedId();
    applySetup (setup);
}

void OutputDeviceChooser::applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // An empty string means success. refresh() sets the status text itself, so an error is written
    // after it. onChoiceMade is called in either case.
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    refresh();

    if (error.isNotEmpty())
        statusLabel.setText ("The output could not be opened: " + error, juce::dontSendNotification);

    if (onChoiceMade != nullptr)
        onChoiceMade();
}
