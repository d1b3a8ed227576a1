/*
 * Builds, lays out and drives the slot window on the message thread, and holds the functions
 * through which job threads hand results back. Keys, buttons and the context menu all end in
 * invokeCommand, which asks isCommandAvailable first and then starts a job, opens a question or
 * works the player. The command table ties button positions and menu IDs to commands by index. The
 * list shows one component per entry of rows, built and reused by refreshComponentForRow. Jobs
 * leave status texts and slot updates under stateLock for the timer's poll, while message boxes
 * are queued to the message thread.
 */
#include "LibraryComponent.h"

#include "audio/AudioFileConverter.h"
#include "kit/OutlinedButton.h"
#include "transfer/ConnectionTexts.h"
#include "transfer/JobGate.h"
#include "transfer/PhraseCapacity.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::Colour backgroundColour (0xffffffff);
const juce::Colour headerColour (0xfff1f3f5);
const juce::Colour lineColour (0xffd5d9dd);

constexpr int defaultWidth = 900;
constexpr int defaultHeight = 600;
// Shared by paint and resized, so that the tinted band and its line stay behind the controls laid
// out on it.
constexpr int headerHeight = 92;
constexpr int toolbarHeight = 44;
constexpr int footerHeight = 56;
constexpr int margin = 14;

// One command as its button and its context menu item show it. Playback and output commands have
// no entry here, so they get neither from this table.
struct CommandInfo
{
    LibraryComponent::Command command;
    const char* buttonText;
    // Also the tooltip, and the source of the menu's key text: it must end with the key in round
    // brackets, because showContextMenu cuts the key out from there.
    const char* helpText;

    /** Where a wider gap sets the buttons after this one apart: a group of their own. */
    bool endsGroup = false;
};

// The order is load-bearing: entry n belongs to commandButtons[n] and to menu ID n + 1. Stop must
// stay last, because the layout puts the last button at the right end. The keys named in the texts
// are separate from the table in keyPressed, so a changed key has to be changed in both places.
const CommandInfo commandInfos[] = {
    { LibraryComponent::Command::readAll, "Read all slots", "Reads every slot of the pedal, to show its length and waveform (F5)", true },
    { LibraryComponent::Command::exportSlots, "Export\u2026", "Saves the selected slots' phrases as WAV files (Ctrl+E)" },
    { LibraryComponent::Command::importFile, "Import\u2026", "Sends an audio file into the selected slot (Ctrl+I)" },
    { LibraryComponent::Command::undoReplace, "Undo replace", "Sends back the phrase the last import replaced in the selected slot (Ctrl+Z)" },
    { LibraryComponent::Command::history, "History\u2026", "Lists the phrases imports replaced in the selected slot, to restore one (Ctrl+H)", true },
    { LibraryComponent::Command::backUpAll, "Back up all\u2026", "Saves every phrase of the pedal into a folder as slot-NN.wav (Ctrl+B)" },
    { LibraryComponent::Command::restoreBackup, "Restore a backup\u2026", "Sends every slot-NN.wav of a backup folder back into its slot (Ctrl+Shift+O)", true },
    { LibraryComponent::Command::stop, "Stop", "Stops the running job after its current block (Esc)" },
};
} // namespace

//==============================================================================
LibraryComponent::LibraryComponent (juce::PropertiesFile& settingsToUse)
    : settings (settingsToUse)
{
    // The controls have to exist before setSize, which calls resized at once, and resized
    // dereferences each of them, the playback controls included.
    createChildren();
    createPlaybackControls();
    setSize (defaultWidth, defaultHeight);

    // Needed just long enough to build the wildcard string from the registered formats; the
    // manager itself is not kept.
    juce::AudioFormatManager formats;
    AudioFileConverter::registerFormats (formats);
    audioWildcard = formats.getWildcardForAllFormats();
    // The slot list holds the focus instead. Keys it does not use travel up to this component's
    // keyPressed.
    setWantsKeyboardFocus (false);
    setTitle ("Wavelift Library");
    setDescription ("Every slot of the pedal: read, export, import, undo, back up and restore");

    usbManager = juce::ZelkLibUSBManager::getInstance();
    usbManager->addDeviceFilter (pedalVendorId, pedalProductId);
    usbManager->addListener (this);

    // Sets the buttons to their disconnected state before the first poll, since formatKnown is
    // still false here.
    updateCommandStates();
    startTimer (pollIntervalMs);
}

LibraryComponent::~LibraryComponent()
{
    // Comes first, because a job thread uses this object's members and must have ended before any
    // of them goes.
    finishJobsForShutdown();

    // Asks without creating, so that a manager already deleted at shutdown is not brought back
    // just to remove a listener from it.
    if (auto* manager = juce::ZelkLibUSBManager::getInstanceWithoutCreating())
        manager->removeListener (this);

    // The list is a member and outlives this body, so it must not keep calling a model that is
    // being destroyed.
    slotList->setModel (nullptr);

    for (const auto& folder : dragFolders)
        folder.deleteRecursively();
}

void LibraryComponent::createChildren()
{
    // Makes a visible label that the caller owns; addAndMakeVisible only links it as a child and
    // takes no ownership. The name doubles as the accessible title, so a screen reader has a word
    // for the label besides its changing text.
    auto makeLabel = [this] (const juce::String& name, float height, juce::Justification justification)
    {
        auto label = std::make_unique<juce::Label> (name);
        label->setFont (juce::Font (height));
        label->setJustificationType (justification);
        label->setColour (juce::Label::textColourId, SlotRowComponent::textColour);
        label->setTitle (name);
        addAndMakeVisible (label.get());
        return label;
    };

    titleLabel = makeLabel ("Title", 24.0f, juce::Justification::centredLeft);
    titleLabel->setText ("Wavelift Library", juce::dontSendNotification);
    titleLabel->setFont (juce::Font (24.0f, juce::Font::bold));

    connectionLabel = makeLabel ("Connection", 20.0f, juce::Justification::centredLeft);
    connectionLabel->setText (ConnectionTexts::notConnected(), juce::dontSendNotification);
    connectionLabel->setHelpText ("Whether the pedal is connected and usable");

    formatLabel = makeLabel ("Pedal format", 15.0f, juce::Justification::centredLeft);
    formatLabel->setColour (juce::Label::textColourId, SlotRowComponent::mutedTextColour);
    formatLabel->setHelpText ("The pedal's sample rate, bits, channels, slots and the length a slot holds");

    pedalChooser = std::make_unique<juce::ComboBox> ("Pedal");
    pedalChooser->setTitle ("Pedal");
    pedalChooser->setHelpText ("Chooses one of the connected pedals");
    pedalChooser->addListener (this);
    // Added without being made visible, unlike the other controls here; it stays hidden until it
    // is shown explicitly.
    addChildComponent (pedalChooser.get());

    for (const auto& info : commandInfos)
    {
        // The table holds UTF-8 bytes, and the ellipsis would come out garbled if the text were
        // read as plain ASCII.
        const auto text = juce::String (juce::CharPointer_UTF8 (info.buttonText));
        auto button = makeOutlinedButton (text, this);
        // The accessible title goes without the ellipsis: the button "Export…" is announced as
        // "Export".
        button->setTitle (text.trimCharactersAtEnd (juce::String (juce::CharPointer_UTF8 ("\u2026"))));
        button->setHelpText (info.helpText);
        button->setTooltip (info.helpText);
        button->setWantsKeyboardFocus (true);
        addAndMakeVisible (button.get());
        // The array takes ownership here. Adding in table order is what makes an index valid for
        // both commandButtons and commandInfos.
        commandButtons.add (button.release());
    }

    // This object is the list's model, so the list calls getNumRows and refreshComponentForRow
    // below.
    slotList = std::make_unique<SlotListBox> ("Slots", this);
    slotList->setTitle ("Slots");
    slotList->setHelpText ("The pedal's slots: Up and Down move, Shift and Ctrl extend the selection, the menu key or a right click "
                           "opens the actions; files dropped on a slot are imported into it");
    slotList->setRowHeight (SlotRowComponent::rowHeight);
    slotList->setMultipleSelectionEnabled (true);
    slotList->setColour (juce::ListBox::backgroundColourId, backgroundColour);
    slotList->setColour (juce::ListBox::outlineColourId, lineColour);
    slotList->setOutlineThickness (1);
    addAndMakeVisible (slotList.get());

    statusLabel = makeLabel ("Status", 15.0f, juce::Justification::centredLeft);
    statusLabel->setHelpText ("What the last job did");

    progressLabel = std::make_unique<juce::ProgressLabel>();
    progressLabel->setTitle ("Progress");
    progressLabel->setHelpText ("The progress of the running job");
    addAndMakeVisible (progressLabel.get());

    // The focus order follows the layout: the header's chooser, the commands, the slots.
    auto order = 1;
    // Counting starts at 1 because JUCE reads 0 as no explicit order.
    pedalChooser->setExplicitFocusOrder (order++);

    for (auto* button : commandButtons)
        button->setExplicitFocusOrder (order++);

    slotList->setExplicitFocusOrder (order++);
}

//==============================================================================
void LibraryComponent::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
    g.setColour (headerColour);
    g.fillRect (getLocalBounds().removeFromTop (headerHeight));
    g.setColour (lineColour);
    g.drawHorizontalLine (headerHeight, 0.0f, (float) getWidth());
}

// Cuts strips off the remaining rectangle, so the order of the cuts is the layout. At 900 by 600
// the title takes 240 pixels, the chooser 320 and the connection text the 312 left of 872; the
// list gets what header, toolbar and footer leave, 872 by 392.
void LibraryComponent::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (headerHeight).reduced (margin, 8);

    auto titleRow = header.removeFromTop (34);
    titleLabel->setBounds (titleRow.removeFromLeft (240));
    pedalChooser->setBounds (titleRow.removeFromRight (320).reduced (0, 3));
    connectionLabel->setBounds (titleRow);

    auto playbackArea = header.removeFromRight (250).reduced (0, 4);
    loopToggle->setBounds (playbackArea.removeFromLeft (90));
    playbackArea.removeFromLeft (8);
    outputButton->setBounds (playbackArea);
    formatLabel->setBounds (header);

    area.removeFromTop (8);
    auto toolbar = area.removeFromTop (toolbarHeight).reduced (margin, 6);
    layOutCommandButtons (toolbar);

    auto footer = area.removeFromBottom (footerHeight).reduced (margin, 8);
    progressLabel->setBounds (footer.removeFromBottom (8));
    statusLabel->setBounds (footer);

    slotList->setBounds (area.reduced (margin, 4));
}

// A component that is not on screen cannot take the focus, so when the window is not showing yet
// the request is repeated once from the message queue.
void LibraryComponent::grabInitialFocus()
{
    if (isShowing())
    {
        slotList->grabKeyboardFocus();
        return;
    }

    juce::MessageManager::callAsync ([safeThis = SafePointer<LibraryComponent> (this)]
                                     {
                                         // The window may have been deleted before the queued call
                                         // runs; the safe pointer is then null.
                                         if (safeThis != nullptr && safeThis->isShowing())
                                             safeThis->slotList->grabKeyboardFocus();
                                     });
}

void LibraryComponent::dialogClosed()
{
    // Must be cleared before the states are updated, because isCommandAvailable reads it and would
    // leave most commands off.
    dialogOpen = false;
    updateCommandStates();
    returnFocusToSlots();
}

void LibraryComponent::returnFocusToSlots()
{
    if (isShowing() && juce::Component::getCurrentlyModalComponent() == nullptr)
        slotList->grabKeyboardFocus();
}

void LibraryComponent::layOutCommandButtons (juce::Rectangle<int> toolbar)
{
    // Each button as wide as its text needs, in groups; Stop at the right end. A narrow window shrinks
    // them all alike.
    constexpr int buttonGap = 6;
    constexpr int groupGap = 18;
    constexpr int textPadding = 26;

    // First pass: natural widths and their total with the gaps between buttons. No gap is counted
    // after the last one.
    juce::Array<int> widths;
    auto total = 0;

    for (int index = 0; index < commandButtons.size(); ++index)
    {
        auto* button = commandButtons[index];
        const auto font = getLookAndFeel().getTextButtonFont (*button, toolbar.getHeight());
        widths.add (font.getStringWidth (button->getButtonText()) + textPadding);
        total += widths.getLast() + (index + 1 < commandButtons.size() ? (commandInfos[index].endsGroup ? groupGap : buttonGap) : 0);
    }

    // Shrinks only, never stretches. If the buttons need 1090 pixels and the toolbar has 872, the
    // scale is 0.8: a width of 120 becomes 96, a group gap of 18 becomes 14 and a button gap of 6
    // becomes 4. Rounding down keeps the sum within the toolbar.
    const auto scale = total > toolbar.getWidth() ? (double) toolbar.getWidth() / (double) total : 1.0;

    for (int index = 0; index < commandButtons.size(); ++index)
    {
        const auto width = (int) (widths[index] * scale);
        auto* button = commandButtons[index];

        // Stop is cut from the right, so any spare width ends up between it and the button before
        // it.
        if (index == commandButtons.size() - 1)
            button->setBounds (toolbar.removeFromRight (width));
        else
            button->setBounds (toolbar.removeFromLeft (width));

        toolbar.removeFromLeft ((int) ((commandInfos[index].endsGroup ? groupGap : buttonGap) * scale));
    }
}

//==============================================================================
bool LibraryComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    struct KeyCommand
    {
        juce::KeyPress key;
        Command command;
    };

    const KeyCommand keyCommands[] = {
        { juce::KeyPress (juce::KeyPress::F5Key), Command::readAll },
        { juce::KeyPress ('e', juce::ModifierKeys::commandModifier, 0), Command::exportSlots },
        { juce::KeyPress ('i', juce::ModifierKeys::commandModifier, 0), Command::importFile },
        { juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), Command::undoReplace },
        { juce::KeyPress ('h', juce::ModifierKeys::commandModifier, 0), Command::history },
        { juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0), Command::backUpAll },
        { juce::KeyPress ('o', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), Command::restoreBackup },
        { juce::KeyPress (juce::KeyPress::escapeKey), Command::stop },
        { juce::KeyPress (juce::KeyPress::spaceKey), Command::playStop },
        { juce::KeyPress ('l'), Command::toggleLoop },
    };

    for (const auto& keyCommand : keyCommands)
    {
        if (key == keyCommand.key)
        {
            invokeCommand (keyCommand.command);
            return true;
        }
    }

    if (key.getKeyCode() == juce::KeyPress::F10Key && mods.isShiftDown())
    {
        // With nothing selected the row is -1, which showContextMenu ignores.
        showContextMenu (slotList->getLastRowSelected());
        return true;
    }

    return false;
}

// Decides from the present state alone and changes nothing. The commands that may run beside a job
// are answered first, because the general test further down turns everything off while one runs.
bool LibraryComponent::isCommandAvailable (Command command) const
{
    // Off again as soon as a stop has been asked for, so the request is made once per job.
    if (command == Command::stop)
        return jobRunning.load() && ! stopRequested.load();

    // Playback goes on beside jobs: a slot already read plays while one runs.
    if (command == Command::playStop)
        return player->isPlaying() || (player->isAvailable() && slotList->getNumSelectedRows() > 0 && ! dialogOpen);

    if (command == Command::toggleLoop)
        return player->isAvailable();

    if (command == Command::audioOutput)
        return ! dialogOpen;

    // What the remaining commands share: no job here or in another window, no open question, no
    // shutdown under way, and a pedal whose format is known.
    if (jobRunning.load() || dialogOpen || shuttingDown.load() || ! formatKnown || JobGate::getInstance().isTaken())
        return false;

    const auto numSelected = slotList->getNumSelectedRows();

    switch (command)
    {
        case Command::readAll:
        case Command::backUpAll:
        case Command::restoreBackup:
            return wavInfo.recordCount > 0;
        case Command::exportSlots:
            return numSelected > 0;
        case Command::importFile:
        case Command::history:
            return numSelected == 1;
        case Command::undoReplace:
        {
            if (numSelected != 1)
                return false;

            const auto row = slotList->getSelectedRow();
            // A default Time marks a slot without a replaced phrase, so there is nothing to undo.
            // The row is checked because the selection is the list's own and may not match rows.
            return juce::isPositiveAndBelow (row, rows.size()) && rows.getReference (row).replacedOn != juce::Time();
        }
        // Answered before the switch; listed so that it names every command and a compiler can
        // warn when a new one is left out.
        case Command::stop:
        case Command::playStop:
        case Command::toggleLoop:
        case Command::audioOutput:
            break;
    }

    return false;
}

bool LibraryComponent::invokeCommand (Command command)
{
    // Tested again here because keys bypass the buttons' enabled state, and a menu choice arrives
    // later, when a job may have started since the menu opened.
    if (! isCommandAvailable (command))
        return false;

    switch (command)
    {
        case Command::readAll:
        {
            // Taken here: the rows belong to the message thread.
            const auto numSlots = (juce::uint32) rows.size();
            // The count is captured by value, so the job thread does not touch rows. The result is
            // startJob's own: false when the job did not start.
            return startJob ("Reading all slots", [this, numSlots]
                             {
                                 runReadAll (numSlots);
                             });
        }
        // From here on, true for a question means that it was put, not that the user agreed to it.
        case Command::exportSlots:
            askExport();
            return true;
        case Command::importFile:
            askImport();
            return true;
        case Command::undoReplace:
            askUndo();
            return true;
        case Command::history:
            askHistory();
            return true;
        case Command::backUpAll:
            askBackUp();
            return true;
        case Command::restoreBackup:
            askRestoreBackup();
            return true;
        case Command::stop:
            // Only raises a flag that the job has to notice; nothing here waits for the job to
            // end.
            stopRequested = true;
            postStatus ("Stopping after the current block");
            updateCommandStates();
            return true;
        case Command::playStop:
            togglePlayback();
            return true;
        case Command::toggleLoop:
            toggleLooping();
            return true;
        case Command::audioOutput:
            showOutputChooser();
            return true;
    }

    return false;
}

void LibraryComponent::buttonClicked (juce::Button* button)
{
    // A button outside the command row gives -1, and the range check then drops the click.
    const auto index = commandButtons.indexOf (dynamic_cast<juce::TextButtonWithIcon*> (button));

    if (juce::isPositiveAndBelow (index, (int) std::size (commandInfos)))
        invokeCommand (commandInfos[index].command);
}

void LibraryComponent::updateCommandStates()
{
    for (int index = 0; index < commandButtons.size(); ++index)
        commandButtons[index]->setEnabled (isCommandAvailable (commandInfos[index].command));

    // Locked while any job holds the gate, so that the choice of pedal cannot change under it.
    pedalChooser->setEnabled (! jobRunning.load() && ! JobGate::getInstance().isTaken());
    updatePlaybackControls();
}

//==============================================================================
int LibraryComponent::getNumRows()
{
    return rows.size();
}

// The list hands over the component it had for this row, or null, and takes back the one to use.
// Whatever is not returned must be deleted here, as the list gives up its ownership with the call.
juce::Component* LibraryComponent::refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existingComponentToUpdate)
{
    auto* rowComponent = dynamic_cast<SlotRowComponent*> (existingComponentToUpdate);

    // The list also asks for visible rows past the end of the data; those get no component.
    if (! juce::isPositiveAndBelow (rowNumber, rows.size()))
    {
        delete existingComponentToUpdate;
        return nullptr;
    }

    if (rowComponent == nullptr)
    {
        delete existingComponentToUpdate;
        rowComponent = new SlotRowComponent();

        // The callbacks are set once, when the component is made, and it may later show another
        // row. They therefore take the row as an argument instead of capturing rowNumber.
        rowComponent->onPressed = [this] (int row, const juce::MouseEvent& event)
        {
            if (event.mods.isPopupMenu())
            {
                // A right click inside a selection keeps it, so that the menu acts on all the
                // selected slots; outside it, the clicked row becomes the selection.
                if (! slotList->isRowSelected (row))
                    slotList->selectRow (row);

                showContextMenu (row);
                return;
            }

            // A press on a row already in a selection of several keeps them, so that they can be dragged.
            if (! slotList->isRowSelected (row) || event.mods.isAnyModifierKeyDown())
                slotList->selectRowsBasedOnModifierKeys (row, event.mods, false);
        };

        rowComponent->onReleased = [this] (int row, const juce::MouseEvent& event)
        {
            // Completes the press that kept a selection of several: a plain release narrows it to
            // the row under the mouse. With rows 2 to 4 selected, a click on 3 leaves just 3.
            if (! event.mods.isPopupMenu() && ! event.mods.isAnyModifierKeyDown() && slotList->isRowSelected (row))
                slotList->selectRow (row);
        };

        rowComponent->onDraggedOut = [this] (int row)
        {
            dragRowOut (row);
        };

        rowComponent->onPlayClicked = [this] (int row)
        {
            if (! juce::isPositiveAndBelow (row, rows.size()))
                return;

            // The command carries no row and goes by the selection, so the clicked row is made the
            // only selected one first.
            if (! slotList->isRowSelected (row) || slotList->getNumSelectedRows() != 1)
                slotList->selectRow (row);

            invokeCommand (Command::playStop);
        };
    }

    // Zero stands for an unknown capacity while no pedal format is known.
    const auto capacity = formatKnown ? getPhraseSizeLimit ((int) wavInfo.bitsPerSample, wavInfo.maxSamples) : 0;
    rowComponent->update (rowNumber, rows.getReference (rowNumber), capacity, isRowSelected, rowNumber == dropHoverRow);
    // Compares slot numbers, not row numbers: playingSlot holds the pedal's number for the slot,
    // which need not equal the row's index.
    rowComponent->setPlayback ((int) rows.getReference (rowNumber).slot == playingSlot,
                               -1.0f,
                               player->isAvailable(),
                               player->isAvailable() ? "Plays the slot's phrase on the computer; Space plays and stops the selected slot, L loops it"
                                                     : player->getUnavailableReason());
    return rowComponent;
}

// Empty because the row components handle presses and releases through the callbacks set above.
void LibraryComponent::listBoxItemClicked (int, const juce::MouseEvent&)
{
}

// Turns selected row indices into the pedal's slot numbers, in ascending row order. Rows that no
// longer exist are left out, so the result can be shorter than the selection.
juce::Array<juce::uint32> LibraryComponent::getSelectedSlots() const
{
    juce::Array<juce::uint32> slots;
    const auto selection = slotList->getSelectedRows();

    for (int index = 0; index < selection.size(); ++index)
        if (juce::isPositiveAndBelow (selection[index], rows.size()))
            slots.add (rows.getReference (selection[index]).slot);

    return slots;
}

int LibraryComponent::getRowAt (juce::Point<int> positionInThis) const
{
    const auto inList = slotList->getLocalPoint (this, positionInThis);

    // Without this test a point above a scrolled list could be taken for a row that is scrolled
    // out of view. The list itself answers -1 for the empty space below its last row.
    if (! slotList->getLocalBounds().contains (inList))
        return -1;

    return slotList->getRowContainingPosition (inList.x, inList.y);
}

void LibraryComponent::showContextMenu (int row)
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return;

    juce::PopupMenu menu;
    // IDs start at 1 because the menu reports 0 when it is dismissed. Import is the third entry:
    // ID 3, back to index 2 in the callback, while a dismissal gives -1 and is dropped.
    auto itemId = 1;

    for (const auto& info : commandInfos)
    {
        // "… as WAV files (Ctrl+E)" gives "Ctrl+E". The last opening bracket counts, so earlier
        // ones do no harm, but a help text without any would appear whole as the key.
        const auto keyText = juce::String (info.helpText).fromLastOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        auto item = juce::PopupMenu::Item (juce::String (juce::CharPointer_UTF8 (info.buttonText))).setID (itemId++).setEnabled (isCommandAvailable (info.command));
        item.shortcutKeyDescription = keyText;
        menu.addItem (std::move (item));

        if (info.endsGroup)
            menu.addSeparator();
    }

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (slotList->getComponentForRowNumber (row)),
                        [safeThis = SafePointer<LibraryComponent> (this)] (int chosen)
                        {
                            if (safeThis != nullptr && juce::isPositiveAndBelow (chosen - 1, (int) std::size (commandInfos)))
                                safeThis->invokeCommand (commandInfos[chosen - 1].command);
                        });
}

//==============================================================================
bool LibraryComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Takes any files, whatever their type and even without a pedal: refusing here would keep
    // fileDragMove and filesDropped from being called, and they are what tells the user why a drop
    // is refused.
    return ! files.isEmpty();
}

void LibraryComponent::fileDragMove (const juce::StringArray&, int x, int y)
{
    const auto row = getRowAt ({ x, y });

    // Moves arrive for every few pixels; the rows are rebuilt only when the highlight changes
    // rows.
    if (row != dropHoverRow)
    {
        dropHoverRow = row;
        slotList->updateContent();
        slotList->repaint();
    }

    if (! formatKnown)
        showStatus ("Drop refused: no pedal is connected");
    else if (row < 0)
        showStatus ("Drop onto a slot to import there");
    else
        showStatus ("Drop to import into slot " + juce::String (rows.getReference (row).slot));
}

void LibraryComponent::fileDragExit (const juce::StringArray&)
{
    dropHoverRow = -1;
    slotList->updateContent();
    slotList->repaint();
}

void LibraryComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    const auto row = getRowAt ({ x, y });
    // Cleared before the refusals below, so that none of them leaves the row highlighted. The drop
    // goes by its own position, not by the last hover.
    dropHoverRow = -1;
    slotList->updateContent();

    if (! formatKnown)
    {
        showStatus ("Drop refused: no pedal is connected");
        return;
    }

    if (row < 0)
    {
        showStatus ("Drop refused: drop the files onto the slot they should go to");
        return;
    }

    // Import is also unavailable when the selection is not exactly one row, which must not stop a
    // drop, as that names its slot by position. Hence the second half of the test.
    if (! isCommandAvailable (Command::importFile) && (jobRunning.load() || dialogOpen || JobGate::getInstance().isTaken()))
    {
        showStatus ("Drop refused: a job is running");
        return;
    }

    askDrop (files, (int) rows.getReference (row).slot);
}

//==============================================================================
void LibraryComponent::timerCallback()
{
    poll();
}

void LibraryComponent::showStatus (const juce::String& text)
{
    // What a job posted earlier is older than this, and must not replace it at the next poll.
    {
        const juce::ScopedLock lock (stateLock);
        statusText.clear();
    }

    statusLabel->setText (text, juce::dontSendNotification);
}

// Keeps one text: of two posted between polls, the later one is shown and the earlier is lost.
void LibraryComponent::postStatus (const juce::String& text)
{
    const juce::ScopedLock lock (stateLock);
    statusText = text;
}

void LibraryComponent::postSlotUpdate (juce::uint32 slot, const SlotSummary& summary, PhraseCache::PhraseFile cachedPhrase)
{
    const juce::ScopedLock lock (stateLock);
    // Updates queue up, unlike the status text, so a fast job can post several slots between two
    // polls without losing one.
    pendingSlotUpdates.add ({ slot, summary, std::move (cachedPhrase) });
}

void LibraryComponent::postOutcomeBox (const juce::String& title, const juce::String& text)
{
    // Made on the message thread without waiting for it: a job that waited could never end while the
    // message thread waits for it at shutdown.
    juce::MessageManager::callAsync ([safeThis = SafePointer<LibraryComponent> (this), title, text]
                                     {
                                         // The title and text were copied into the call, so the
                                         // job may be long over. If the window is gone too, a
                                         // plain alert still reports the outcome.
                                         if (safeThis != nullptr)
                                             safeThis->dialogLook.showMessageBox (juce::MessageBoxIconType::WarningIcon,
                                                                                  title,
                                                                                  text,
                                                                                  safeThis,
                                                                                  [safeThis]
                                                                                  {
                                                                                      if (safeThis != nullptr)
                                                                                          safeThis->returnFocusToSlots();
                                                                                  });
                                         else
                                             juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
                                     });
}

// Returns a copy because the list may change once the lock is released. When no entry has the
// chosen identifier, the result is a default-constructed one, which callers must expect.
juce::UsbDeviceInfo LibraryComponent::copySelectedDevice()
{
    const juce::ScopedLock lock (stateLock);

    for (const auto& device : deviceList)
        if (device.identifier == selectedIdentifier)
            return device;

    return {};
}
