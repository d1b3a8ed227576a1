/*
 * Builds the main window's content, lays it out and gives the jobs their ways of reporting back.
 * The constructor sends the artwork to be decoded on another thread, makes the controls and starts
 * two timers; the first paint() collects the image and then announces the first frame. Status
 * text, device list and pedal format are guarded by stateLock, while events are bits of one atomic
 * word, so posting needs no access to a control. Destruction keeps a strict order: the jobs end
 * before the USB manager goes, and both before the controls.
 */
#include "MainComponent.h"
#include "audio/AudioFileConverter.h"
#include "kit/OutlinedButton.h"

#include "app/LibUSB_ForZELKApplication.h"

#include <WaveliftBinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::Colour darkTextColour (0xff081b39);
const juce::Colour backgroundColour (0xffdedfe0);

// Half the size of the large artwork, so a display at scale 2 shows that picture pixel for pixel.
constexpr int componentWidth = 621;
constexpr int componentHeight = 385;

/** The artwork for the screen's scale. At scale 1 it is the copy made at the window's own size; elsewhere
    the large one, scaled once to the size it is shown at where that is smaller: drawing it scaled would
    resample its 1242 by 770 pixels at every repaint. Any thread. */
juce::Image loadBackground (float displayScale)
{
    if (displayScale <= 1.0f)
        return juce::ImageCache::getFromMemory (BinaryData::bg_1x_png, BinaryData::bg_1x_pngSize);

    const auto image = juce::ImageCache::getFromMemory (BinaryData::bg_png, BinaryData::bg_pngSize);
    const auto shownWidth = juce::roundToInt ((float) componentWidth * displayScale);
    const auto shownHeight = juce::roundToInt ((float) componentHeight * displayScale);

    // At scale 1.25 the window needs 776 by 481 pixels, so the picture is scaled down here. At
    // scale 2 it needs 1242 by 770, which is not smaller, and the picture goes out as it is;
    // enlarging is left to the drawing. An image that could not be decoded also passes through
    // unchanged.
    if (image.isValid() && shownWidth < image.getWidth() && shownHeight < image.getHeight())
        return image.rescaled (shownWidth, shownHeight, juce::Graphics::highResamplingQuality);

    return image;
}

void styleLabel (juce::Label& label, juce::Justification justification)
{
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}
} // namespace

//==============================================================================
MainComponent::MainComponent()
{
    // Decoding the artwork is the slowest part of making the window; it runs while the rest is made.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Without a display, scale 1 picks the small artwork. The scale is read here and handed over
    // by value, so the other thread needs neither the desktop nor this component.
    const auto displayScale = display != nullptr ? (float) display->scale : 1.0f;
    // The async policy gives the decoding its head start: a deferred task would run inside get(),
    // during the first paint. If the window is never painted, the future's destructor waits for
    // the thread to end.
    pendingBackground = std::async (std::launch::async, [displayScale]
                                    {
                                        return loadBackground (displayScale);
                                    });

    createChildren();

    robotoTypeface = getRobotoTypeface();
    robotoFont = juce::Font (robotoTypeface);

    devListLabel->setVisible (false);
    deviceCombo->setVisible (false);
    wavListLabel->setVisible (false);
    phraseCombo->setVisible (false);

    wavListLabel->setFont (robotoFont);
    devListLabel->setFont (robotoFont);
    robotoFont.setHeight (12.0f);
    versionLabel->setFont (robotoFont);
    robotoFont.setHeight (28.0f);
    statusLabel->setFont (robotoFont);
    connectionLabel->setFont (robotoFont);

    versionLabel->setText ("Version: " + LibUSB_ForZELKApplication::versionString, juce::dontSendNotification);

    refreshButton->setVisible (false);

    // Calls resized() straight away, so createChildren() must have run.
    setSize (componentWidth, componentHeight);

    // The USB manager is started, the device list read and the first pedal asked by the first poll after
    // the window's first frame (connectionSetUp).
    startTimer (pollTimer, pollIntervalMs);

    startTimer (focusTimer, focusDelayMs);

    writeButton->setVisible (false);
    readButton->setVisible (false);

    changeEventFlags (removalFlag, 0);

    juce::AudioFormatManager formats;
    AudioFileConverter::registerFormats (formats);
    audioWildcard = formats.getWildcardForAllFormats();
}

juce::Typeface::Ptr MainComponent::getRobotoTypeface()
{
    // Made on the first call. The static keeps a reference, so the face stays loaded when a window
    // that used it is gone.
    static const auto roboto = juce::Typeface::createSystemTypefaceFor (BinaryData::RobotoRegular_ttf,
                                                                        (size_t) BinaryData::RobotoRegular_ttfSize);
    return roboto;
}

MainComponent::~MainComponent()
{
    // A running job uses this component and the manager's libusb context until it ends.
    finishJobsForShutdown();

    juce::ZelkLibUSBManager::deleteInstance();

    // A question still open is answered with 0, as its Cancel button would do, before it is
    // deleted. The SafePointer is null when the window has already gone, so it cannot be deleted
    // twice.
    if (auto* window = confirmWindow.getComponent())
    {
        window->exitModalState (0);
        delete window;
        confirmWindow = nullptr;
    }

    // A component takes itself out of its parent when it is destroyed, so no dangling child is
    // left behind.
    backgroundImage.reset();
    connectionLabel.reset();
    statusLabel.reset();
    deviceCombo.reset();
    refreshButton.reset();
    wavListLabel.reset();
    phraseCombo.reset();
    devListLabel.reset();
    writeButton.reset();
    readButton.reset();
    progressLabel.reset();
    versionLabel.reset();
    exportButton.reset();
    importButton.reset();
}

void MainComponent::createChildren()
{
    // Added first, so it lies behind the children added after it.
    backgroundImage = std::make_unique<juce::ImageComponent> ("new component");
    addAndMakeVisible (backgroundImage.get());

    connectionLabel = std::make_unique<juce::Label> ("new label", TRANS ("Pedal not connected"));
    addAndMakeVisible (connectionLabel.get());
    styleLabel (*connectionLabel, juce::Justification::centred);
    connectionLabel->setColour (juce::Label::textColourId, darkTextColour);

    statusLabel = std::make_unique<juce::Label> ("new label", juce::String());
    addAndMakeVisible (statusLabel.get());
    styleLabel (*statusLabel, juce::Justification::centred);
    statusLabel->setColour (juce::Label::textColourId, darkTextColour);

    deviceCombo = std::make_unique<juce::ComboBox> ("new combo box");
    addAndMakeVisible (deviceCombo.get());
    deviceCombo->setEditableText (false);
    deviceCombo->setJustificationType (juce::Justification::centredLeft);
    deviceCombo->setTextWhenNothingSelected (juce::String());
    deviceCombo->setTextWhenNoChoicesAvailable (juce::String());
    deviceCombo->addListener (this);

    refreshButton = std::make_unique<juce::TextButton> ("new button");
    addAndMakeVisible (refreshButton.get());
    refreshButton->setButtonText (TRANS ("fresh"));
    refreshButton->addListener (this);

    wavListLabel = std::make_unique<juce::Label> ("new label", TRANS ("wav list"));
    addAndMakeVisible (wavListLabel.get());
    styleLabel (*wavListLabel, juce::Justification::centredLeft);
    // Placed here because resized() leaves this label and the device list's label alone. Each is
    // 24 high and ends 8 above its list: 280 + 24 = 304 against 312, and 216 + 24 = 240 against
    // 248.
    wavListLabel->setBounds (8, 280, 150, 24);

    phraseCombo = std::make_unique<juce::ComboBox> ("new combo box");
    addAndMakeVisible (phraseCombo.get());
    phraseCombo->setEditableText (false);
    phraseCombo->setJustificationType (juce::Justification::centredLeft);
    phraseCombo->setTextWhenNothingSelected (juce::String());
    phraseCombo->setTextWhenNoChoicesAvailable (juce::String());
    phraseCombo->addListener (this);

    devListLabel = std::make_unique<juce::Label> ("new label", TRANS ("dev list"));
    addAndMakeVisible (devListLabel.get());
    styleLabel (*devListLabel, juce::Justification::centredLeft);
    devListLabel->setBounds (8, 216, 150, 24);

    writeButton = std::make_unique<juce::TextButton> ("new button");
    addAndMakeVisible (writeButton.get());
    writeButton->setButtonText (TRANS ("Write"));
    // Shares group 1 with the Read button: switching the toggle state of one on switches the other
    // off.
    writeButton->setRadioGroupId (1);
    writeButton->addListener (this);

    readButton = std::make_unique<juce::TextButton> ("new button");
    addAndMakeVisible (readButton.get());
    readButton->setButtonText (TRANS ("Read"));
    readButton->setRadioGroupId (1);
    readButton->addListener (this);

    progressLabel = std::make_unique<juce::ProgressLabel>();
    progressLabel->setName ("new component");
    addAndMakeVisible (progressLabel.get());

    versionLabel = std::make_unique<juce::Label> ("new label", TRANS ("label text"));
    addAndMakeVisible (versionLabel.get());
    styleLabel (*versionLabel, juce::Justification::centredLeft);
    versionLabel->setColour (juce::Label::textColourId, darkTextColour);

    exportButton = makeOutlinedButton ("Export WAV file from pedal", this);
    addAndMakeVisible (exportButton.get());

    importButton = makeOutlinedButton ("Import playback to pedal", this);
    addAndMakeVisible (importButton.get());
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    // The background child is painted after this, in the same frame, so the first frame has the artwork.
    if (pendingBackground.valid())
    {
        showBackground();

        // Posted from within the first frame's painting, so it runs once that frame is done.
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainComponent> (this)]
                                         {
                                             if (safeThis == nullptr)
                                                 return;

                                             safeThis->firstFrameShown = true;

                                             if (safeThis->onFirstFrameShown != nullptr)
                                                 safeThis->onFirstFrameShown();
                                         });
    }

    g.fillAll (backgroundColour);
}

// Waits for what is left of the decoding. get() may be called only once, as it empties the future;
// that is why paint() tests valid() first and later repaints skip the whole block. An exception
// thrown while decoding would come out here.
void MainComponent::showBackground()
{
    backgroundImage->setImage (pendingBackground.get());
}

// Where half a height is subtracted, the fraction names the vertical centre, not the top. At 621
// by 385 the progress bar is centred on 192 and 8 high, so it starts at 188; the connection line
// is centred on 108 and 46 high, so it starts at 85.
void MainComponent::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    backgroundImage->setBounds (0, 0, width, height);
    connectionLabel->setBounds (proportionOfWidth (0.0274f),
                                proportionOfHeight (0.2805f) - proportionOfHeight (0.1195f) / 2,
                                proportionOfWidth (0.9469f),
                                proportionOfHeight (0.1195f));
    statusLabel->setBounds (proportionOfWidth (0.0f), proportionOfHeight (0.3533f), width, proportionOfHeight (0.1195f));
    deviceCombo->setBounds (8, 248, width - 67, 24);
    refreshButton->setBounds (proportionOfWidth (0.0531f),
                              proportionOfHeight (0.039f),
                              proportionOfWidth (0.1337f),
                              proportionOfHeight (0.1195f));
    phraseCombo->setBounds (8, 312, width - 67, 24);
    writeButton->setBounds (proportionOfWidth (0.5201f),
                            proportionOfHeight (0.7182f) - proportionOfHeight (0.0805f) / 2,
                            proportionOfWidth (0.2802f),
                            proportionOfHeight (0.0805f));
    readButton->setBounds (proportionOfWidth (0.1997f),
                           proportionOfHeight (0.7182f) - proportionOfHeight (0.0805f) / 2,
                           proportionOfWidth (0.2802f),
                           proportionOfHeight (0.0805f));
    progressLabel->setBounds (proportionOfWidth (0.2496f),
                              proportionOfHeight (0.4987f) - proportionOfHeight (0.0208f) / 2,
                              proportionOfWidth (0.4992f),
                              proportionOfHeight (0.0208f));
    versionLabel->setBounds (0, height - proportionOfHeight (0.0805f), proportionOfWidth (0.3205f), proportionOfHeight (0.0805f));

    // The visible command buttons sit exactly where the hidden Read and Write buttons are.
    exportButton->setBounds (readButton->getBounds());
    // Both copies must follow the layout of the hidden buttons above, or they would take the
    // bounds of the previous size.
    importButton->setBounds (writeButton->getBounds());
}

//==============================================================================
void MainComponent::postStatus (const juce::String& text)
{
    // Only the latest text is kept: one posted before the previous was shown replaces it.
    const juce::ScopedLock lock (stateLock);
    statusText = text;
}

// Clears first and sets second, so a bit given in both ends up set. With flags 0x14, setting
// disableFlag and clearing enableFlag gives 0x04 and then 0x0C.
void MainComponent::changeEventFlags (juce::uint32 flagsToSet, juce::uint32 flagsToClear) noexcept
{
    auto expected = eventFlags.load();

    // A failed exchange loads the current value into expected, so the next round works from what
    // another thread has just written and loses none of its bits. The weak form may also fail
    // without cause, which the loop absorbs.
    while (! eventFlags.compare_exchange_weak (expected, (expected & ~flagsToClear) | flagsToSet))
    {
    }
}

// fetch_and returns the value from before the clearing. With flags 0x06, taking 0x04 stores 0x02
// and returns 0x04. A bit raised just afterwards stays for the next take, so no event slips
// between reading and clearing.
juce::uint32 MainComponent::takeEventFlags (juce::uint32 flagsToTake) noexcept
{
    return eventFlags.fetch_and (~flagsToTake) & flagsToTake;
}

void MainComponent::showJobErrorBox (const juce::String& title, const juce::String& message)
{
    // The box is made on the message thread without waiting for it: a job that waited could never end
    // while the message thread waits for the job at shutdown.
    juce::MessageManager::callAsync ([safeThis = SafePointer<MainComponent> (this), title, message]
                                     {
#if ! JUCE_LINUX
                                         // Where the system has message boxes of its own, the job's failures use
                                         // them. JUCE's Linux port has none: with this flag set there, a box
                                         // would hand itself back and forth without end.
                                         if (safeThis != nullptr)
                                             safeThis->getLookAndFeel().setUsingNativeAlertWindows (true);
#endif
                                         // Shown even when the component has gone in the meantime;
                                         // only the look-and-feel setting needs it alive.
                                         juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                                                 title,
                                                                                 message,
                                                                                 juce::String(),
                                                                                 nullptr,
                                                                                 nullptr);
                                     });
}

juce::UsbDeviceInfo MainComponent::copySelectedDevice()
{
    // Held over both the search and the copy: if the list changed between them, the index could
    // point at another device or past the end.
    const juce::ScopedLock lock (stateLock);
    const auto index = findSelectedDeviceIndex();

    // One comparison covers both ends: an index of -1 turns into 4294967295 and fails like one
    // that is too large. The test is needed because getReference() does no range check of its own
    // in a release build.
    if ((unsigned int) index < (unsigned int) deviceList.size())
        return deviceList.getReference (index);

    return {};
}

void MainComponent::storeWavInfo (const WavInfo& newInfo)
{
    // Readers on other threads must hold the same lock, or they could see a half-copied reply.
    const juce::ScopedLock lock (stateLock);
    wavInfo = newInfo;
}
