/*
 * Turns slot numbers and times into folder and file names and back, and uses those names to write,
 * list, find and remove snapshots. Writing goes through prepare, which makes the folders, then
 * fills a pending file that is moved to its final name last. Reading starts with check and takes
 * only names that parse; find and prune work from list, so a file with a foreign name is neither
 * shown nor deleted. Age is judged by the time in the name, not by the file system's dates.
 */
#include "SnapshotStore.h"

namespace
{
const juce::String slotFolderStart ("slot-");
const juce::String snapshotExtension (".wav");

constexpr juce::int64 millisecondsPerDay = 86400000;

// Rounds down where C++ division rounds towards zero, for a positive divisor: -1 by 86400000 gives
// 0 - 1 = -1, so a time just before 1970 falls on the day before it and not on day 0.
juce::int64 floorDivide (juce::int64 value, juce::int64 divisor)
{
    return value / divisor - ((value % divisor) < 0 ? 1 : 0);
}

struct CivilDate
{
    int year, month, day;
};

// The proleptic Gregorian calendar in UTC, computed here rather than through the C library, whose
// gmtime differs per platform and whose state is shared.
CivilDate civilFromDays (juce::int64 days)
{
    // Counts from 1 March of year 0 instead of 1 January 1970. With years that start in March the
    // leap day comes last, so the month lengths follow one formula; an era is 400 years, or 146097
    // days.
    days += 719468;
    const auto era = floorDivide (days, 146097);
    const auto dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. Day 0 becomes 719468, era 4 and day 135080
    // of it: (135080 - 92 + 3 - 0) / 365 = 369, day 306 of that year, month index 10, which is 1
    // January 1970.
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = (int) (dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = (int) (monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return { (int) (yearOfEra + era * 400 + (month <= 2 ? 1 : 0)), month, day };
}

// The inverse of civilFromDays, with the same March-based years. It does not check its input: an
// impossible date yields the number of some other day, which parseName detects by formatting the
// result again.
juce::int64 daysFromCivil (CivilDate date)
{
    const juce::int64 year = date.year - (date.month <= 2 ? 1 : 0);
    const auto era = floorDivide (year, 400);
    const auto yearOfEra = year - era * 400;
    const auto dayOfYear = (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    const auto dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

juce::String slotFolderName (juce::uint32 slot)
{
    // Two digits are a minimum, not a limit: slot 7 gives "slot-07" and slot 123 gives "slot-123".
    return slotFolderStart + juce::String (slot).paddedLeft ('0', 2);
}

bool parseSlotFolderName (const juce::String& name, juce::uint32& slot)
{
    const auto digits = name.fromFirstOccurrenceOf (slotFolderStart, false, false);

    // Ten digits are enough for the largest 32-bit slot, 4294967295, and keep the 64-bit value
    // below from overflowing before its range is tested.
    if (! name.startsWith (slotFolderStart) || digits.isEmpty() || digits.length() > 10 || ! digits.containsOnly ("0123456789"))
        return false;

    const auto value = digits.getLargeIntValue();

    if (value > 0xFFFFFFFFll)
        return false;

    slot = (juce::uint32) value;
    return true;
}

// A strict order, as std::sort requires: the later time first, and within the same millisecond the
// higher sequence number.
bool isNewerThan (const SnapshotStore::Snapshot& a, int sequenceA, const SnapshotStore::Snapshot& b, int sequenceB)
{
    if (a.time != b.time)
        return a.time > b.time;

    return sequenceA > sequenceB;
}
} // namespace

//==============================================================================
SnapshotStore::SnapshotStore (const juce::File& rootFolder, const juce::String& pedalIdentity)
    : root (rootFolder)
    , identity (sanitise (pedalIdentity))
{
}

juce::String SnapshotStore::identify (const juce::UsbDeviceInfo& device)
{
    const auto serial = device.serialNumber.trim();

    if (serial.isNotEmpty())
        return sanitise (serial);

    // This name depends on where the device is attached, so the same pedal may have another one
    // after it is plugged in again.
    return juce::String (device.busNumber) + "-" + juce::String (device.deviceAddress);
}

juce::String SnapshotStore::sanitise (const juce::String& text)
{
    constexpr int maxLength = 64;
    juce::String result;

    for (auto character : text)
    {
        if (result.length() >= maxLength)
            break;

        // Compares with ASCII ranges, so accented letters and path separators alike become one '_'
        // each: "AB/12" gives "AB_12".
        const auto isSafe = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
                            || (character >= '0' && character <= '9') || character == '-' || character == '_' || character == '.';
        result << (isSafe ? juce::String::charToString (character) : juce::String ("_"));
    }

    // A leading dot would hide the folder, and "." or ".." would leave the store.
    if (result.startsWithChar ('.'))
        result = "_" + result.substring (1);

    return result.isEmpty() ? juce::String ("unnamed") : result;
}

juce::String SnapshotStore::nameFor (juce::Time time)
{
    const auto milliseconds = time.toMilliseconds();
    const auto days = floorDivide (milliseconds, millisecondsPerDay);
    // Because days was rounded down, this lies between 0 and 86399999 even for times before 1970,
    // and none of the fields below can turn negative.
    const auto ofDay = milliseconds - days * millisecondsPerDay;
    const auto date = civilFromDays (days);

    return juce::String::formatted ("%04d%02d%02dT%02d%02d%02d.%03dZ",
                                    date.year,
                                    date.month,
                                    date.day,
                                    (int) (ofDay / 3600000),
                                    (int) (ofDay / 60000 % 60),
                                    (int) (ofDay / 1000 % 60),
                                    (int) (ofDay % 1000));
}

juce::String SnapshotStore::formatUtc (juce::Time time)
{
    // Cuts the name at fixed positions: "20261216T210512.345Z" splits into "2026", "12", "16T21",
    // "05" and "12.345Z". This needs a year of four digits, and must change along with nameFor.
    const auto name = nameFor (time);
    return name.substring (0, 4) + "-" + name.substring (4, 6) + "-" + name.substring (6, 11) + ":" + name.substring (11, 13) + ":"
           + name.substring (13);
}

bool SnapshotStore::parseName (const juce::String& name, juce::Time& time, int& sequence)
{
    // 20261216T210512.345Z, then -N when several were taken in the same millisecond.
    const auto stamp = name.substring (0, 20);
    const auto rest = name.substring (20);

    // The length is tested first, so the single characters are looked up only in a stamp that has
    // them.
    if (stamp.length() != 20 || stamp[8] != 'T' || stamp[15] != '.' || stamp[19] != 'Z')
        return false;

    const auto digitsOnly = stamp.substring (0, 8) + stamp.substring (9, 15) + stamp.substring (16, 19);

    if (! digitsOnly.containsOnly ("0123456789"))
        return false;

    // A name without a suffix counts as 0 and store numbers its duplicates from 2, so the plain
    // name is the oldest of its millisecond.
    sequence = 0;

    if (rest.isNotEmpty())
    {
        const auto number = rest.substring (1);

        // At most six digits, so that the number fits an int.
        if (! rest.startsWithChar ('-') || number.isEmpty() || number.length() > 6 || ! number.containsOnly ("0123456789"))
            return false;

        sequence = number.getIntValue();
    }

    auto field = [&stamp] (int start, int length)
    {
        return stamp.substring (start, start + length).getIntValue();
    };

    const auto days = daysFromCivil ({ field (0, 4), field (4, 2), field (6, 2) });
    const auto milliseconds = days * millisecondsPerDay + (juce::int64) field (9, 2) * 3600000 + (juce::int64) field (11, 2) * 60000
                              + (juce::int64) field (13, 2) * 1000 + field (16, 3);
    time = juce::Time (milliseconds);

    // A date that does not exist (month 13, 25 o'clock) would come back as another one.
    return nameFor (time) == stamp;
}

//==============================================================================
juce::File SnapshotStore::getPedalFolder() const
{
    return root.getChildFile (identity);
}

juce::File SnapshotStore::getSlotFolder (juce::uint32 slot) const
{
    return getPedalFolder().getChildFile (slotFolderName (slot));
}

juce::File SnapshotStore::getOwnFoldersBase() const
{
    const auto holder = root.getParentDirectory();
    // Two levels above the root: for "/data/wavelift/snapshots" it is "/data". When the root's
    // parent is already the top of the file system, that parent is the base.
    return holder.isRoot() ? holder : holder.getParentDirectory();
}

juce::StringArray SnapshotStore::getOwnFolderNames (std::optional<juce::uint32> slot) const
{
    juce::StringArray names;

    // Walks upwards but inserts at the front, so the names come out from the outermost folder
    // inwards, the order in which enterOwnFolders enters them: "wavelift", "snapshots", the
    // pedal's, the slot's.
    for (auto folder = root; folder != getOwnFoldersBase() && ! folder.isRoot(); folder = folder.getParentDirectory())
        names.insert (0, folder.getFileName());

    names.add (identity);

    if (slot)
        names.add (slotFolderName (*slot));

    return names;
}

juce::Result SnapshotStore::prepare (juce::uint32 slot) const
{
    // Each missing folder above the store's own from the top down, so that every one we make is private
    // from its start; the store's own are then made, or entered, one inside the other.
    juce::Array<juce::File> missing;

    for (auto folder = getOwnFoldersBase(); ! folder.isDirectory(); folder = folder.getParentDirectory())
    {
        missing.insert (0, folder);

        // The top has no other parent to go on to, so without this the loop would never end when
        // even the top is not a folder.
        if (folder.isRoot())
            break;
    }

    for (const auto& folder : missing)
        if (const auto created = createPrivateFolder (folder); created.failed())
            return created;

    return enterOwnFolders (getOwnFoldersBase(), getOwnFolderNames (slot), true);
}

juce::Result SnapshotStore::check (std::optional<juce::uint32> slot) const
{
    return enterOwnFolders (getOwnFoldersBase(), getOwnFolderNames (slot), false);
}

juce::Result SnapshotStore::store (juce::uint32 slot, const void* data, size_t numBytes, juce::Time time, Snapshot& stored) const
{
    // The writer runs before the other overload returns, so the caller's data need only last for
    // this call.
    return store (
        slot,
        time,
        [data, numBytes] (PendingDestinationFile& file)
        {
            return file.write (data, numBytes);
        },
        stored);
}

juce::Result SnapshotStore::store (juce::uint32 slot, juce::Time time, const SnapshotWriter& writeBytes, Snapshot& stored) const
{
    // The folders must be checked before the search for a free name, which would otherwise look
    // through a link.
    if (const auto prepared = prepare (slot); prepared.failed())
        return prepared;

    const auto folder = getSlotFolder (slot);
    auto name = nameFor (time);

    // A second snapshot of the same millisecond gets "-2", a third "-3", until no file has the
    // name.
    for (int sequence = 2; folder.getChildFile (name + snapshotExtension).exists(); ++sequence)
        name = nameFor (time) + "-" + juce::String (sequence);

    const auto file = folder.getChildFile (name + snapshotExtension);

    // A snapshot of the same name that appears meanwhile is another one, and stays as it is.
    PendingDestinationFile pending (file, PendingDestinationFile::ExistingFile::keep);

    if (const auto created = pending.create(); created.failed())
        return created;

    if (const auto written = writeBytes (pending); written.failed())
        return written;

    if (const auto moved = pending.moveIntoPlace(); moved.failed())
        return moved;

    // Filled in only after the move, so a failed store leaves the caller's snapshot as it was.
    stored.slot = slot;
    stored.name = name;
    stored.file = file;
    stored.time = time;
    stored.bytes = file.getSize();
    return juce::Result::ok();
}

juce::Array<SnapshotStore::Snapshot> SnapshotStore::list (juce::uint32 slot) const
{
    struct Found
    {
        Snapshot snapshot;
        int sequence = 0;
    };

    std::vector<Found> found;

    // A refused store looks the same as an empty one here; check gives the reason. Missing folders
    // pass and simply yield no files.
    if (check (slot).failed())
        return {};

    for (const auto& entry : juce::RangedDirectoryIterator (getSlotFolder (slot), false, "*" + snapshotExtension, juce::File::findFiles))
    {
        Found candidate;
        const auto& file = entry.getFile();

        if (! parseName (file.getFileNameWithoutExtension(), candidate.snapshot.time, candidate.sequence))
            continue;

        candidate.snapshot.slot = slot;
        candidate.snapshot.name = file.getFileNameWithoutExtension();
        candidate.snapshot.file = file;
        candidate.snapshot.bytes = entry.getFileSize();
        found.push_back (candidate);
    }

    std::sort (found.begin(), found.end(), [] (const Found& a, const Found& b)
               {
                   return isNewerThan (a.snapshot, a.sequence, b.snapshot, b.sequence);
               });

    juce::Array<Snapshot> snapshots;

    for (const auto& each : found)
        snapshots.add (each.snapshot);

    return snapshots;
}

juce::Array<SnapshotStore::Snapshot> SnapshotStore::listAll() const
{
    std::vector<juce::uint32> slots;

    if (check().failed())
        return {};

    for (const auto& entry : juce::RangedDirectoryIterator (getPedalFolder(), false, slotFolderStart + "*", juce::File::findDirectories))
    {
        juce::uint32 slot = 0;

        // The name must also be the one we would write: "slot-7" parses as 7, but list reads
        // "slot-07", so accepting both would list slot 7 twice.
        if (parseSlotFolderName (entry.getFile().getFileName(), slot) && entry.getFile().getFileName() == slotFolderName (slot))
            slots.push_back (slot);
    }

    std::sort (slots.begin(), slots.end());
    juce::Array<Snapshot> snapshots;

    for (auto slot : slots)
        snapshots.addArray (list (slot));

    return snapshots;
}

bool SnapshotStore::find (juce::uint32 slot, const juce::String& name, Snapshot& found) const
{
    // Only the extension is matched regardless of case; the rest of the name must be exact.
    const auto wanted = name.endsWithIgnoreCase (snapshotExtension) ? name.dropLastCharacters (snapshotExtension.length()) : name;

    for (const auto& snapshot : list (slot))
    {
        if (snapshot.name == wanted)
        {
            found = snapshot;
            return true;
        }
    }

    return false;
}

int SnapshotStore::prune (juce::uint32 slot, int keep, const juce::File& spared) const
{
    const auto snapshots = list (slot);
    int numRemoved = 0;

    // The list is newest first, so everything from index keep on is too old: with 23 snapshots and
    // keep 20, indices 20 to 22 go. A keep of 0 or less removes all but the spared one.
    for (int index = juce::jmax (0, keep); index < snapshots.size(); ++index)
    {
        const auto& file = snapshots.getReference (index).file;

        // A spared file among the old ones stays in addition to the newest keep, and a file that
        // cannot be deleted is not counted and does not stop the others.
        if (file != spared && file.deleteFile())
            ++numRemoved;
    }

    return numRemoved;
}
