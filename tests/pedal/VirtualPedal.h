#pragma once

#include "VirtualPedalTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PedalDevice;
class VirtualPedalTestbed;

//==============================================================================
/**
    One looper pedal on the virtual USB bus of a VirtualPedalTestbed, reached through the real libusb of
    any process that runs under umockdev's preload.

    It answers the pedal's command protocol on its bulk endpoints, keeps WAV bytes in numbered slots,
    records everything the host does to it, and misbehaves on request. Every member may be called from
    any thread at any time; the device itself is served on umockdev's worker thread.

    Made by VirtualPedalTestbed::addPedal, which owns it.
*/
class VirtualPedal final
{
public:
    ~VirtualPedal();

    const PedalDeviceConfig& getDeviceConfig() const noexcept;

    /** "/dev/bus/usb/001/005" for bus 1, address 5. */
    std::string getDeviceNode() const;

    /** "/sys/devices/1-5" for bus 1, address 5. */
    std::string getSysfsPath() const;

    //==============================================================================
    /** Puts the device on the bus and announces it with an "add" uevent. Nothing happens if it is there. */
    void plug();

    /** Announces a "remove" uevent and takes the device off the bus. Transfers in flight fail with
        LIBUSB_ERROR_NO_DEVICE and every handle opened before keeps failing, even after a later plug(). */
    void unplug();

    /** unplug() then plug(). */
    void replug();

    /** True from the end of plug() until unplug() starts or the pedal vanishes by itself. */
    bool isPlugged() const;

    /** True while the device can be found on the bus: from the end of plug() to the end of unplug(), or
        to the end of the removal that follows vanishing by itself. */
    bool isOnBus() const;

    //==============================================================================
    void setWavInfo (const PedalWavInfo& newWavInfo);
    PedalWavInfo getWavInfo() const;

    /** The answer to DevInfo; any length, 0 included. */
    void setDevInfo (std::vector<std::uint8_t> bytes);

    /** The answer to SendWavData (by default 8 bytes: four zero bytes, then the announced length). */
    void setSendReply (std::vector<std::uint8_t> bytes);

    /** A slot's phrase: the WAV bytes that ReadWavData sends. A slot never set reads as 0 bytes. */
    void setSlot (std::uint32_t recordIndex, std::vector<std::uint8_t> bytes);

    /** Fills a slot from a file; false (and the slot unchanged) when the file cannot be read. */
    bool loadSlotFromFile (std::uint32_t recordIndex, const std::string& path);

    void clearSlot (std::uint32_t recordIndex);

    /** The slot's bytes, or nothing when it was never set. A completed send phase sets its slot. */
    std::optional<std::vector<std::uint8_t>> getSlot (std::uint32_t recordIndex) const;

    //==============================================================================
    void setReplyFault (PedalCommandKind command, const PedalReplyFault& fault);
    void setDataPhaseFault (PedalDataDirection direction, const PedalDataPhaseFault& fault);
    void clearFaults();

    /** While set, the pedal's interface is claimed by another program: claiming it fails with EBUSY. */
    void setClaimedElsewhere (bool isClaimedElsewhere);

    /** Each of the pedal's name strings (a string descriptor, as libusb reads the manufacturer, product
        and serial number) comes back this late, as from a pedal slow to answer standard requests.
        clearFaults() ends it. */
    void setNameDelay (std::chrono::milliseconds delay);

    //==============================================================================
    /** A copy of everything recorded so far; without data, send phases come with their sizes only. */
    PedalRecord getRecord (bool withData = true) const;

    /** One send phase of the record, its data included; an empty record when there is no such phase. */
    PedalSendPhaseRecord getSendPhase (std::size_t index) const;

    void clearRecord();

    /** Blocks until the condition holds for the record or the timeout passes; returns the last answer.
        The condition runs under the pedal's lock: keep it short and do not call the pedal from it. */
    bool waitUntil (const std::function<bool (const PedalRecord&)>& condition,
                    std::chrono::milliseconds timeout) const;

    bool waitForCommands (std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForCompletedSendPhases (std::size_t count, std::chrono::milliseconds timeout) const;

    /** Grows with every change to the record; waitForChange blocks until it differs from a value seen. */
    std::uint64_t getChangeCount() const;
    std::uint64_t waitForChange (std::uint64_t lastSeen, std::chrono::milliseconds timeout) const;

private:
    friend class VirtualPedalTestbed;

    explicit VirtualPedal (std::shared_ptr<PedalDevice> device);

    std::shared_ptr<PedalDevice> device;

    VirtualPedal (const VirtualPedal&) = delete;
    VirtualPedal& operator= (const VirtualPedal&) = delete;
};
