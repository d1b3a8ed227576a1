/*
 * Asks the user before phrases are exported, backed up, imported, restored or dragged out, and
 * then hands the work on. Questions go through askWith, which returns at once and answers later by
 * callback; file and folder choosers block until closed, with dialogOpen set around them. Whatever
 * can be refused early, such as names already taken or a plan that does not fit, is refused with a
 * status text before a job starts. Imports, undo, history and restores all end in a replacement of
 * slots, while exports and backups start jobs that write files. A drag copies cached phrases into
 * a folder of its own.
 */
#include "LibraryComponent.h"

#include "ShapingForm.h"
#include "transfer/BackupFolder.h"
#include "transfer/PendingDestinationFile.h"
#include "transfer/PhraseCapacity.h"
#include "transfer/TemporaryPhraseFile.h"

namespace
{
juce::String lastFolderKey ("libraryLastFolder");

/** The first slot-NN.wav of the slots that a file is in the way of, or File(). */
juce::File findTakenName (const juce::File& folder, const juce::Array<juce::uint32>& slots)
{
    // Goes through the slots in the order given and stops at the first name in the way, which the
    // callers show in their refusal.
    for (const auto slot : slots)
        if (const auto file = BackupFolder::fileFor (folder, slot); PendingDestinationFile::isNameTaken (file))
            return file;

    return {};
}
} // namespace

//==============================================================================
void LibraryComponent::ask (const juce::String& title, const juce::String& question, const juce::String& action, std::function<void()> onAction)
{
    askWith (
        title,
        question,
        action,
        [] (juce::AlertWindow&) {},
        [onAction] (juce::AlertWindow&, bool actionGiven)
        {
            if (actionGiven)
                onAction();
        });
}

// The two callbacks run at different times. addControls is called before this method returns, so
// it may refer to the caller's locals; onAnswer runs after the dialog closes, when those are gone,
// and needs copies. It is called for Cancel too, with actionGiven false, so that a caller can tidy
// up.
void LibraryComponent::askWith (const juce::String& title,
                                const juce::String& question,
                                const juce::String& action,
                                const std::function<void (juce::AlertWindow&)>& addControls,
                                std::function<void (juce::AlertWindow&, bool actionGiven)> onAnswer)
{
    dialogOpen = true;
    updateCommandStates();

    auto* window = new juce::AlertWindow (title, question, juce::MessageBoxIconType::QuestionIcon, this);
    dialogLook.applyTo (*window);
    addControls (*window);

    // A snapshot is kept before any phrase is replaced, so the action is the safe default for Enter.
    window->addButton (action, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->setEscapeKeyCancels (true);

    // Applied a second time now that the caller's controls and the buttons have been added.
    dialogLook.applyTo (*window);
    // The window deletes itself once dismissed, but only after this callback, so onAnswer can
    // still read its fields. The SafePointer covers the case that the library component is
    // destroyed while the question is open: then nothing is called.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create ([safeThis = SafePointer<LibraryComponent> (this), window, onAnswer] (int result)
                                                                  {
                                                                      if (safeThis == nullptr)
                                                                          return;

                                                                      // Comes before onAnswer whichever button was
                                                                      // pressed, so an answer starts with the dialog
                                                                      // already counted as closed.
                                                                      safeThis->dialogClosed();
                                                                      onAnswer (*window, result == 1);
                                                                  }),
                             true);
}

//==============================================================================
void LibraryComponent::askExport()
{
    const auto slots = getSelectedSlots();

    if (slots.isEmpty())
        return;

    const auto lastFolder = juce::File (settings.getValue (lastFolderKey, juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName()));

    dialogOpen = true;
    // One slot asks for a file name, with the slot's usual name suggested; several ask for a
    // folder, where each gets its usual name.
    const auto destination = slots.size() == 1 ? chooseExportFile (BackupFolder::fileFor (lastFolder, slots.getFirst()))
                                               : chooseFolder ("Choose a folder for the slots' phrases");
    dialogOpen = false;

    if (destination == juce::File())
        return;

    // Needed for a folder only: the chooser for a single file has already asked about overwriting,
    // whereas a folder chooser knows nothing of the names to be written.
    if (slots.size() > 1)
    {
        if (const auto taken = findTakenName (destination, slots); taken != juce::File())
        {
            showStatus ("Export refused: " + taken.getFullPathName() + " is there already; choose another folder");
            return;
        }
    }

    // A folder is stored in both cases, so that the next chooser can start from it: for a single
    // file, its parent.
    settings.setValue (lastFolderKey, (slots.size() > 1 ? destination : destination.getParentDirectory()).getFullPathName());
    startJob ("Exporting", [this, slots, destination]
              {
                  runExport (slots, destination);
              });
}

void LibraryComponent::askBackUp()
{
    dialogOpen = true;
    const auto folder = chooseFolder ("Choose a folder for the backup");
    dialogOpen = false;

    if (folder == juce::File())
        return;

    juce::Array<juce::uint32> allSlots;

    // Empty slots are included, so a file named for any slot of the pedal is enough to refuse the
    // folder.
    for (const auto& row : rows)
        allSlots.add (row.slot);

    // Refused before the first phrase moves, so that a backup never stops half-way over an old one.
    if (const auto taken = findTakenName (folder, allSlots); taken != juce::File())
    {
        showStatus ("Backup refused: " + taken.getFullPathName() + " is there already; choose an empty folder");
        return;
    }

    settings.setValue (lastFolderKey, folder.getFullPathName());
    // Counted now and passed by value, since forgetPedal can clear the rows while the job runs.
    const auto numSlots = (juce::uint32) rows.size();
    startJob ("Backing up all slots", [this, folder, numSlots]
              {
                  runBackUp (folder, numSlots);
              });
}

//==============================================================================
void LibraryComponent::dragRowOut (int row)
{
    if (! juce::isPositiveAndBelow (row, rows.size()) || jobRunning.load())
        return;

    auto slots = getSelectedSlots();

    // A drag from within the selection takes all of it; a drag from outside takes that row alone.
    // With slots 3 and 4 selected, dragging row 4 gives both, dragging row 7 gives just 7.
    if (! slots.contains (rows.getReference (row).slot))
        slots = { rows.getReference (row).slot };

    juce::File privateFolder;

    if (const auto found = getPrivatePhraseFolder (privateFolder); found.failed())
    {
        showStatus ("Cannot drag the phrase out: " + found.getErrorMessage());
        return;
    }

    // The drag hands over files that exist, named as the slots' exports are: copies made for it.
    const auto dragFolder = privateFolder.getChildFile ("wavelift-drag-" + juce::String (juce::Time::getCurrentTime().toMilliseconds()));
    juce::StringArray files;
    juce::StringArray notRead;

    for (const auto slot : slots)
    {
        const auto cached = phraseCache.getFile (slot);

        if (cached == juce::File())
        {
            // Without a cached file, a slot known to be empty is skipped silently, as it has
            // nothing to give; any other is reported as not read.
            if (rows.getReference ((int) slot).summary.state != SlotSummary::State::empty)
                notRead.add (juce::String (slot));

            continue;
        }

        const auto file = BackupFolder::fileFor (dragFolder, slot);

        // createDirectory also succeeds when the folder exists, so calling it for each slot does
        // no harm and makes the folder only once there is a phrase to copy.
        if (! dragFolder.createDirectory() || ! cached.copyFileTo (file))
        {
            showStatus ("Cannot drag the phrase out: " + file.getFullPathName() + " cannot be written");
            return;
        }

        files.add (file.getFullPathName());
    }

    // This does not stop the drag: the slots that have been read still go out. With slot 2 cached
    // and slot 5 not read, the message names 5 and the file of slot 2 is dragged.
    if (! notRead.isEmpty())
        showStatus ("Slot " + notRead.joinIntoString (", ") + " has not been read: read it first (F5) to drag it out");

    if (files.isEmpty())
    {
        dragFolder.deleteRecursively();
        return;
    }

    // Remembered instead of deleted here, because the receiving program may read the files after
    // the drag has ended.
    dragFolders.add (dragFolder);
    startExternalDrag (files);
}

void LibraryComponent::startExternalDrag (const juce::StringArray& files)
{
    // The false tells the receiver that it may copy the files but not move them.
    juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this);
}

//==============================================================================
juce::File LibraryComponent::chooseExportFile (const juce::File& suggested)
{
    juce::FileChooser chooser ("Export the slot's phrase", suggested, "*.wav", true, false, this);
    // The true makes the chooser ask before an existing file is overwritten. Cancelling gives an
    // empty File, which the callers take as the sign to stop; the other choosers below do the
    // same.
    return chooser.browseForFileToSave (true) ? chooser.getResult() : juce::File();
}

juce::File LibraryComponent::chooseFolder (const juce::String& title)
{
    // Until a folder has been stored, the user's music folder is the starting point.
    const auto lastFolder = juce::File (settings.getValue (lastFolderKey, juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName()));
    juce::FileChooser chooser (title, lastFolder, "*", true, false, this);
    return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
}

juce::File LibraryComponent::chooseImportFile()
{
    juce::FileChooser chooser ("Import an audio file", juce::File(), audioWildcard, true, false, this);
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

//==============================================================================
juce::String LibraryComponent::describeReplaced (juce::uint32 slot) const
{
    if (! juce::isPositiveAndBelow ((int) slot, rows.size()))
        return {};

    const auto& summary = rows.getReference ((int) slot).summary;

    switch (summary.state)
    {
        case SlotSummary::State::notRead:
            return "replaces what it holds (not read yet)";
        case SlotSummary::State::empty:
            return "empty now";
        // Only this state goes on to the return below the switch, where the summary supplies the
        // description.
        case SlotSummary::State::phrase:
            break;
    }

    return "replaces its phrase of " + summary.describeState();
}

void LibraryComponent::askImport()
{
    const auto slots = getSelectedSlots();

    // An import needs exactly one target, so no selection and a multiple selection both end here.
    if (slots.size() != 1)
        return;

    dialogOpen = true;
    const auto source = chooseImportFile();
    dialogOpen = false;

    if (source == juce::File())
        return;

    const auto slot = slots.getFirst();
    // A slot not read yet counts as replaced, since it may hold a phrase: the question then
    // mentions the snapshot and the button says Replace.
    const auto replaces = rows.getReference ((int) slot).summary.state != SlotSummary::State::empty;
    auto question = source.getFileName() + " -> slot " + juce::String (slot) + ", " + describeReplaced (slot) + ".";

    if (replaces)
        question << "\nThe phrase there is kept as a snapshot first: Undo replace (Ctrl+Z) sends it back.";

    askWith (
        "Import into slot " + juce::String (slot),
        question,
        replaces ? "Replace" : "Import",
        [this, &source] (juce::AlertWindow& window)
        {
            ShapingForm::addFields (window, settings);
            window.addCustomComponent (createImportPreviewPanel (window, source));
        },
        [this, slot, source] (juce::AlertWindow& window, bool actionGiven)
        {
            // The panel goes first, on Cancel as well, because the AlertWindow does not own a
            // custom component added to it and is itself about to be deleted.
            importPreviewPanel.reset();

            if (! actionGiven)
                return updateCommandStates();

            // Shaping starts empty and is filled from the dialog's fields below; the size limit
            // comes from the pedal's own sample width and capacity.
            ImportPreview::Request request { source, wavInfo, getPhraseSizeLimit ((int) wavInfo.bitsPerSample, wavInfo.maxSamples), {} };

            if (const auto read = ShapingForm::readFields (window, request.shaping); read.failed())
            {
                showStatus ("Import refused: " + read.getErrorMessage());
                return updateCommandStates();
            }

            // Stored only after the fields have been read without an error, so refused values do
            // not come back in the next dialog.
            ShapingForm::storeFields (window, settings);

            // What the preview played, when it played these very options, is sent as it is.
            LibraryJobs::PlannedReplacement replacement { slot, source };
            replacement.converted = importPreview->getConvertedFile (request);
            replacement.convertedShaping = importPreview->getShapingResult();
            startReplacements ({ replacement }, request.shaping, "Import");
        });
}

void LibraryComponent::askUndo()
{
    const auto slots = getSelectedSlots();

    if (slots.size() != 1)
        return;

    const auto slot = slots.getFirst();
    const auto snapshots = makeSnapshotStore().list (slot);

    if (snapshots.isEmpty())
    {
        showStatus ("Slot " + juce::String (slot) + " has no replaced phrase to send back");
        return;
    }

    const auto newest = snapshots.getFirst();
    ask ("Undo replace",
         "Send back into slot " + juce::String (slot) + " the phrase replaced on " + newest.time.formatted ("%Y-%m-%d at %H:%M:%S")
             + "?\nWhat the slot holds now is kept as a snapshot first.",
         "Restore",
         [this, slot, newest]
         {
             // The snapshot file is sent like an imported one, with default shaping, so undo needs
             // no job of its own.
             startReplacements ({ { slot, newest.file } }, {}, "Undo");
         });
}

void LibraryComponent::askHistory()
{
    const auto slots = getSelectedSlots();

    if (slots.size() != 1)
        return;

    const auto slot = slots.getFirst();
    const auto snapshots = makeSnapshotStore().list (slot);

    if (snapshots.isEmpty())
    {
        showStatus ("Slot " + juce::String (slot) + " has no history: no import has replaced a phrase in it");
        return;
    }

    juce::StringArray items;

    // The items keep the order of the snapshots, because the index chosen in the combo box is used
    // to pick the snapshot below.
    for (const auto& snapshot : snapshots)
    {
        items.add (snapshot.time.formatted ("%Y-%m-%d %H:%M:%S") + "   " + describeSnapshotLength (snapshot) + "   "
                   + formatFileSize ((double) snapshot.bytes));
    }

    askWith (
        "History of slot " + juce::String (slot),
        "The phrases imports replaced in slot " + juce::String (slot) + ", newest first. The one chosen is sent back; what the slot holds now is kept first.",
        "Restore",
        [&items] (juce::AlertWindow& window)
        {
            window.addComboBox ("snapshot", items, "Replaced phrase");
            window.getComboBoxComponent ("snapshot")->setSelectedItemIndex (0, juce::dontSendNotification);
        },
        [this, snapshots] (juce::AlertWindow& window, bool actionGiven)
        {
            const auto chosen = window.getComboBoxComponent ("snapshot")->getSelectedItemIndex();

            // The index is -1 when nothing is selected, which the range check turns into the same
            // outcome as Cancel.
            if (! actionGiven || ! juce::isPositiveAndBelow (chosen, snapshots.size()))
                return updateCommandStates();

            startRestore (snapshots.getReference (chosen), "Restore");
        });
}

void LibraryComponent::askRestoreBackup()
{
    dialogOpen = true;
    const auto folder = chooseFolder ("Choose the backup folder to restore");
    dialogOpen = false;

    if (folder == juce::File())
        return;

    // The plan is made before the question, so the user confirms the very list of files and slots
    // that is then sent. Without a pedal the slot count passed is 0.
    const auto plan = LibraryJobs::planRestore (folder, (juce::uint32) rows.size());

    if (plan.isRefused())
    {
        showStatus ("Restore refused: " + plan.refusal);
        return;
    }

    ask ("Restore a backup",
         "Restore " + juce::String (plan.replacements.size()) + " phrase(s) from " + folder.getFullPathName() + "?\n\n" + describePlan (plan)
             + "\n\nEvery file is checked first, and nothing is sent if one fails; the phrases replaced are kept as snapshots.",
         "Restore",
         [this, plan]
         {
             startReplacements (plan.replacements, {}, "Restore");
         });
}

void LibraryComponent::askDrop (const juce::StringArray& files, int firstSlot)
{
    const auto plan = LibraryJobs::planDrop (files, (juce::uint32) firstSlot, (juce::uint32) rows.size());

    if (plan.isRefused())
    {
        showStatus ("Drop refused: " + plan.refusal);
        return;
    }

    // One slot that is not known to be empty is enough to word the whole question as a
    // replacement. Dropping three files on two empty slots and one unread slot shows Replace.
    const auto replaces = std::any_of (plan.replacements.begin(), plan.replacements.end(), [this] (const LibraryJobs::PlannedReplacement& entry)
                                       {
                                           return rows.getReference ((int) entry.slot).summary.state != SlotSummary::State::empty;
                                       });

    // The title follows the number of files dropped: one names its slot, several give the count,
    // and the lines below it show where each one goes.
    ask (files.size() == 1 ? "Import into slot " + juce::String (firstSlot) : "Import " + juce::String (files.size()) + " files",
         describePlan (plan) + (replaces ? "\n\nThe phrases replaced are kept as snapshots first." : juce::String()),
         replaces ? "Replace" : "Import",
         [this, plan]
         {
             startReplacements (plan.replacements, {}, "Import");
         });
}

// Builds one line per file for the restore and drop questions, each ending with what becomes of
// its slot.
juce::String LibraryComponent::describePlan (const LibraryJobs::Plan& plan) const
{
    juce::StringArray lines;

    for (const auto& entry : plan.replacements)
        lines.add (entry.source.getFileName() + " -> slot " + juce::String (entry.slot) + ", " + describeReplaced (entry.slot));

    return lines.joinIntoString ("\n");
}

juce::String LibraryComponent::describeSnapshotLength (const SnapshotStore::Snapshot& snapshot)
{
    // A sample rate of 0 is taken to mean that the header gave no usable length, so the history
    // entry stays selectable with a neutral text.
    const auto summary = SlotSummary::fromFileHeader (snapshot.file);
    return summary.sampleRate > 0.0 ? summary.describeState() : juce::String ("length unknown");
}
