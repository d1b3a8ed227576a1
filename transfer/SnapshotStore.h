#pragma once

#include "PendingDestinationFile.h"
#include "usb/UsbDeviceInfo.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

//==============================================================================
/**
    The phrases an import replaced, kept as WAV files so that they can be sent back: one folder per
    pedal (its serial number, or BUS-ADDRESS when it has none), in it one per slot ("slot-NN"), and in
    that one file per snapshot named after the UTC time it was taken ("20261216T210512.345Z.wav"), so
    that the names sort as the snapshots were taken.

    The names come from the device, which may put anything in its strings: they are reduced to letters,
    digits, '-', '_' and '.', never start with a dot and are never empty, so that no name can leave the
    store or become "..". The folders are created readable by their owner only.

    The store's own folders, from the one that holds the root down to the slot's ("wavelift",
    "snapshots", the pedal's, the slot's), are created and entered without following links and must
    belong to the user (on Windows: must be no reparse point). Anything else at their names, planted
    or not, makes every call refuse: prepare and store fail with the reason, list, find and prune see
    no snapshots and remove none, and check says why. Above those, the folders are taken as the user
    set them up, links included.

    The store is plain files: nothing is cached, and each call looks at the disk again.
*/
class SnapshotStore final
{
public:
    struct Snapshot
    {
        juce::uint32 slot = 0;
        juce::String name; ///< the file's name without ".wav", as list shows it and restore takes it
        juce::File file;
        juce::Time time;
        juce::int64 bytes = 0;
    };

    /** root holds a folder per pedal; pedalIdentity is sanitised here. */
    SnapshotStore (const juce::File& root, const juce::String& pedalIdentity);

    /** The folder snapshots go to by default: $XDG_DATA_HOME/wavelift/snapshots (~/.local/share when
        XDG_DATA_HOME is unset or not absolute); on Windows the local application data folder. */
    static juce::File getDefaultRoot();

    /** What names a pedal in the store: its serial number, or BUS-ADDRESS without one, sanitised. */
    static juce::String identify (const juce::UsbDeviceInfo& device);

    /** A device's text made fit to be one component of a path (see the class's description). */
    static juce::String sanitise (const juce::String& text);

    /** The name of a snapshot taken at this time, without ".wav". */
    static juce::String nameFor (juce::Time time);

    /** The time as ISO 8601 in UTC, to the millisecond: "2026-12-16T21:05:12.345Z". */
    static juce::String formatUtc (juce::Time time);

    /** Reads the time back from a name made by nameFor (with any "-N" that kept it unique). */
    static bool parseName (const juce::String& name, juce::Time& time, int& sequence);

    juce::File getPedalFolder() const;
    juce::File getSlotFolder (juce::uint32 slot) const;
    const juce::String& getPedalIdentity() const noexcept { return identity; }

    /** Creates the slot's folder, and every missing one above it, for its owner only. Fails with the
        reason when it cannot be had; nothing is stored then. */
    juce::Result prepare (juce::uint32 slot) const;

    /** Whether the store's folders that are there may be used (see the class's description), down to
        the slot's folder, or the pedal's without a slot; missing ones are no fault. */
    juce::Result check (std::optional<juce::uint32> slot = {}) const;

    /** Stores the phrase as the slot's newest snapshot, taken at the given time. The file appears only
        once complete. */
    juce::Result store (juce::uint32 slot, const void* data, size_t numBytes, juce::Time time, Snapshot& stored) const;

    /** Writes the bytes of a snapshot into the hidden file it is given; a failure says why. */
    using SnapshotWriter = std::function<juce::Result (PendingDestinationFile& file)>;

    /** Stores what writeBytes writes as the slot's newest snapshot, taken at the given time. The file
        appears only once writeBytes succeeded and every byte is on the disk; when writeBytes fails, no
        file appears and its failure is returned. */
    juce::Result store (juce::uint32 slot, juce::Time time, const SnapshotWriter& writeBytes, Snapshot& stored) const;

    /** The slot's snapshots, newest first. */
    juce::Array<Snapshot> list (juce::uint32 slot) const;

    /** Every slot's snapshots, by slot, each slot's newest first. */
    juce::Array<Snapshot> listAll() const;

    /** Finds a snapshot of the slot by its name (with or without ".wav"). */
    bool find (juce::uint32 slot, const juce::String& name, Snapshot& found) const;

    /** Removes all but the newest keep snapshots of the slot, never the spared one; gives how many went. */
    int prune (juce::uint32 slot, int keep, const juce::File& spared = {}) const;

    static constexpr int defaultKeep = 20;

private:
    /** Creates a folder for its owner only, or accepts one that is there and no link. Per platform. */
    static juce::Result createPrivateFolder (const juce::File& folder);

    /** Enters each of the folders named, one inside the other, from base (which is followed as it is),
        creating the missing ones when asked; refuses a link, anything but a folder and, on POSIX, a
        folder of another user. Without create, a missing folder ends the walk as a success. Per platform. */
    static juce::Result enterOwnFolders (const juce::File& base, const juce::StringArray& names, bool create);

    /** The folder above the store's own ones, and their names down to the slot's or the pedal's. */
    juce::File getOwnFoldersBase() const;
    juce::StringArray getOwnFolderNames (std::optional<juce::uint32> slot) const;

    juce::File root;
    juce::String identity;
};
