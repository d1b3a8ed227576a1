#pragma once

#include "PendingDestinationFile.h"
#include "PhraseDestination.h"
#include "TransferOutcome.h"
#include "TransferReport.h"
#include "usb/UsbDeviceInfo.h"

#include <functional>
#include <libusb.h>

//==============================================================================
/**
    The transfer engine: moving one phrase between a slot of the pedal and a file, for the window and the
    command line alike. Each call is one exchange on a freshly opened pedal, runs on the caller's thread,
    knows nothing of a window and says how it ended in a TransferOutcome.
*/
namespace PhraseTransfer
{
/** Which pedal to talk to: the libusb context to look in and the device list entry to open. */
struct Pedal
{
    libusb_context* context = nullptr;
    juce::UsbDeviceInfo device;
};

/** The most an exported phrase may announce: a faulty pedal may claim gigabytes, and a phrase read into
    memory is held whole. An hour and a half of 48 kHz, 24-bit stereo stays below it. */
constexpr juce::uint32 maxExportBytes = 1u << 30;

/** Opens the pedal and runs the handshake; on success format holds its WavInfo reply. */
TransferOutcome readFormat (const Pedal& pedal, WavInfo& format, TransferReport& report);

/** Reads the phrase of a slot into memory, byte for byte as the pedal sends it. */
TransferOutcome readPhrase (const Pedal& pedal, juce::uint32 slot, juce::MemoryBlock& phrase, TransferReport& report);

/** Reads the phrase of a slot into the destination piece by piece, byte for byte as the pedal sends it.
    A phrase larger than maxExportBytes, or one the destination's prepare refuses, fails with
    Step::tooLarge before any of it is read; a piece it refuses ends the reading as a stop does (the rest
    is read and dropped, and the outcome says stopped: the destination knows why). */
TransferOutcome readPhrase (const Pedal& pedal, juce::uint32 slot, PhraseDestination& destination, TransferReport& report);

/** Reads the phrase of a slot and stores it in the destination. The file is written beside it and moved
    into place only when complete, so after any failure the destination holds what it held before; it is
    created before the pedal is asked for anything, so that a destination that cannot be written is found
    first (see PendingDestinationFile, which also says how links are treated). A file at the destination
    is replaced only with ExistingFile::replace, also one that appeared during the transfer. */
TransferOutcome exportPhrase (const Pedal& pedal,
                              juce::uint32 slot,
                              const juce::File& destination,
                              TransferReport& report,
                              PendingDestinationFile::ExistingFile existingFile = PendingDestinationFile::ExistingFile::replace);

/** Converts the source into a WAV file in the pedal's format, checks it against the slot's capacity and
    sends it into the slot. The decoded file is a new one of this import's own in the user's private
    folder (see DecodedPhraseFile; its name starts with decodedNameStart, less any ".wav"), and is
    removed before the call returns, whatever the outcome. The source is never touched. The shaping is
    applied on the way to the pedal's format; the outcome says what it did. */
TransferOutcome importPhrase (const Pedal& pedal,
                              juce::uint32 slot,
                              const juce::File& source,
                              const juce::String& decodedNameStart,
                              TransferReport& report,
                              const LoopShaping& shaping = {});

/** Sends a phrase already in the pedal's format into the slot, byte for byte as given. A phrase larger
    than the slot holds fails with Step::capacity before the pedal hears of it; a stop asked for before
    the data phase tells the pedal of none. */
TransferOutcome sendPhrase (const Pedal& pedal, juce::uint32 slot, const void* data, size_t numBytes, TransferReport& report);

/** Sends the file, a phrase already in the pedal's format, into the slot as sendPhrase sends bytes, in
    the same transfers, reading it a block at a time. A file that cannot be opened fails with Step::input
    before the pedal is asked for anything; one whose reading fails during the send fails with Step::input
    too, with the slot touched (see TransferOutcome). */
TransferOutcome sendPhraseFile (const Pedal& pedal, juce::uint32 slot, const juce::File& phraseFile, TransferReport& report);

/** Converts the source into the WAV file an import sends for a pedal of this format (its sample rate,
    bits per sample and channel count), written afresh at destination and shaped on the way. A result
    larger than sizeLimit bytes fails with Step::capacity before anything is decoded; a source that
    cannot be converted with Step::conversion. The outcome says what the shaping did. shouldStop is asked
    once per block of every stage of the conversion (from this thread and the decoder's); when it says
    stop, the conversion ends with Step::stopped and destination is gone. Lives in PhraseConversion.cpp,
    as does the next. */
TransferOutcome convertPhrase (const juce::File& source,
                               const juce::File& destination,
                               const WavInfo& format,
                               juce::int64 sizeLimit,
                               const LoopShaping& shaping = {},
                               const std::function<bool()>& shouldStop = {});

/** The same conversion into a file of the user's: the result is written once, into the hidden file
    beside the destination, which replaces the destination only once complete and on the disk and, unless
    existingFile says so, only when nothing is there (see PendingDestinationFile); after any failure the
    destination is as it was and the hidden file is gone. A failure to write it (a full disk) fails with
    Step::write. The loop shaping's scratch files go to the private folder, named as importPhrase names its
    decoded copy. A destination that leads to the source itself (see FileIdentity) fails with Step::write.
    A stop (shouldStop, as for convertPhrase) leaves the destination as it was too. */
TransferOutcome convertToFile (const juce::File& source,
                               const juce::File& destination,
                               const WavInfo& format,
                               juce::int64 sizeLimit,
                               const LoopShaping& shaping,
                               const juce::String& decodedNameStart,
                               PendingDestinationFile::ExistingFile existingFile,
                               const std::function<bool()>& shouldStop = {});

/** Writes bytes to a file through a hidden file beside it that replaces it only once complete, treating
    links as PendingDestinationFile does. Lives in WriteFileInOneGo.cpp. */
juce::Result writeFileInOneGo (const juce::File& destination, const void* data, size_t numBytes);
} // namespace PhraseTransfer
