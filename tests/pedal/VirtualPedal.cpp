/*
 * Gives callers of any thread a handle on one virtual pedal by passing every call to a shared
 * PedalDevice; it keeps no state of its own. Settings and slots take one path: a lambda handed to
 * accessModel(), which runs it on the PedalModel under the device's lock and wakes the threads
 * waiting on the record. Bus presence, the interface claim and the record go to the device
 * directly. The two counting waits are built on waitUntil(), whose condition runs under that same
 * lock, so it must not call back into the pedal.
 */
#include "VirtualPedal.h"

#include "PedalDevice.h"

#include <fstream>
#include <iterator>

VirtualPedal::VirtualPedal (std::shared_ptr<PedalDevice> deviceToUse)
    : device (std::move (deviceToUse))
{
}

// Gives up this object's share of the device and does not unplug it. The testbed calls shutDown()
// on the device before it destroys a pedal; keep that order, since the worker thread can hold the
// device a little longer for a deferred answer.
VirtualPedal::~VirtualPedal() = default;

const PedalDeviceConfig& VirtualPedal::getDeviceConfig() const noexcept
{
    return device->getConfig();
}

std::string VirtualPedal::getDeviceNode() const
{
    return device->getDescriptors().getDeviceNode();
}

std::string VirtualPedal::getSysfsPath() const
{
    return "/sys" + device->getDescriptors().getDevicePath();
}

//==============================================================================
void VirtualPedal::plug()
{
    device->plug();
}

void VirtualPedal::unplug()
{
    device->unplug();
}

// Two separate steps with no lock held across them, so another thread can find the pedal off the
// bus in between, or plug it first, in which case the plug() here does nothing.
void VirtualPedal::replug()
{
    device->unplug();
    device->plug();
}

bool VirtualPedal::isPlugged() const
{
    return device->isPlugged();
}

// Can stay true after isPlugged() has turned false: a pedal that vanishes by itself is taken out
// of the testbed later, by a posted job.
bool VirtualPedal::isOnBus() const
{
    return device->isOnBus();
}

//==============================================================================
void VirtualPedal::setWavInfo (const PedalWavInfo& newWavInfo)
{
    device->accessModel ([&] (PedalModel& model)
                         {
                             model.setWavInfo (newWavInfo);
                         });
}

PedalWavInfo VirtualPedal::getWavInfo() const
{
    // The lambda returns by value, so the copy is made while the lock is held and no reference
    // into the model escapes.
    return device->accessModel ([] (PedalModel& model)
                                {
                                    return model.getWavInfo();
                                });
}

void VirtualPedal::setDevInfo (std::vector<std::uint8_t> bytes)
{
    // Capturing by reference is sound here because accessModel() runs the lambda before it
    // returns.
    device->accessModel ([&] (PedalModel& model)
                         {
                             model.setDevInfo (std::move (bytes));
                         });
}

// Any call, even with an empty vector, ends the default reply that echoes the announced length;
// from then on these bytes are the reply.
void VirtualPedal::setSendReply (std::vector<std::uint8_t> bytes)
{
    device->accessModel ([&] (PedalModel& model)
                         {
                             model.setSendReply (std::move (bytes));
                         });
}

void VirtualPedal::setSlot (std::uint32_t recordIndex, std::vector<std::uint8_t> bytes)
{
    device->accessModel ([&] (PedalModel& model)
                         {
                             model.setSlot (recordIndex, std::move (bytes));
                         });
}

bool VirtualPedal::loadSlotFromFile (std::uint32_t recordIndex, const std::string& path)
{
    std::ifstream file (path, std::ios::binary);

    if (! file)
        return false;

    // The file is read before setSlot() takes the lock, so slow disk access does not hold up the
    // pedal's USB answers. The extra parentheses keep this from being parsed as a function
    // declaration. An empty file gives an empty phrase and still counts as success.
    std::vector<std::uint8_t> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    if (file.bad())
        return false;

    setSlot (recordIndex, std::move (bytes));
    return true;
}

void VirtualPedal::clearSlot (std::uint32_t recordIndex)
{
    device->accessModel ([&] (PedalModel& model)
                         {
                             model.clearSlot (recordIndex);
                         });
}

std::optional<std::vector<std::uint8_t>> VirtualPedal::getSlot (std::uint32_t recordIndex) const
{
    return device->accessModel ([&] (PedalModel& model)
                                {
                                    return model.getSlot (recordIndex);
                                });
}

//==============================================================================
void VirtualPedal::setReplyFault (PedalCommandKind command, const PedalReplyFault& fault)
{
    device->accessModel ([&] (PedalModel& model)
                         {
                             model.setReplyFault (command, fault);
                         });
}

void VirtualPedal::setDataPhaseFault (PedalDataDirection direction, const PedalDataPhaseFault& fault)
{
    device->accessModel ([&] (PedalModel& model)
                         {
                             model.setDataPhaseFault (direction, fault);
                         });
}

// Kept in the device, not in the model, so clearFaults() leaves it set; it has to be switched off
// here.
void VirtualPedal::setClaimedElsewhere (bool isClaimedElsewhere)
{
    device->setClaimedElsewhere (isClaimedElsewhere);
}

void VirtualPedal::clearFaults()
{
    device->accessModel ([] (PedalModel& model)
                         {
                             model.clearFaults();
                         });
}

void VirtualPedal::setNameDelay (std::chrono::milliseconds delay)
{
    device->accessModel ([delay] (PedalModel& model)
                         {
                             model.setNameDelay (delay);
                         });
}

//==============================================================================
PedalRecord VirtualPedal::getRecord (bool withData) const
{
    return device->getRecord (withData);
}

PedalSendPhaseRecord VirtualPedal::getSendPhase (std::size_t index) const
{
    return device->getSendPhase (index);
}

void VirtualPedal::clearRecord()
{
    device->clearRecord();
}

bool VirtualPedal::waitUntil (const std::function<bool (const PedalRecord&)>& condition, std::chrono::milliseconds timeout) const
{
    return device->waitUntil (condition, timeout);
}

// Counts from the start of the record, not from this call: with 3 commands already recorded,
// waiting for one more takes a count of 4. The test is "at least", as several commands may arrive
// before the waiter wakes.
bool VirtualPedal::waitForCommands (std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil ([count] (const PedalRecord& record)
                      {
                          return record.commands.size() >= count;
                      },
                      timeout);
}

bool VirtualPedal::waitForCompletedSendPhases (std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitUntil ([count] (const PedalRecord& record)
                      {
                          std::size_t completed = 0;

                          // Unfinished phases are skipped wherever they stand: complete,
                          // unfinished, complete gives 2, which satisfies a count of 2 but not of
                          // 3.
                          for (const auto& phase : record.sendPhases)
                              if (phase.complete)
                                  ++completed;

                          return completed >= count;
                      },
                      timeout);
}

std::uint64_t VirtualPedal::getChangeCount() const
{
    return device->getChangeCount();
}

// Read getChangeCount() before looking at the pedal's state and pass that value here; a change
// that falls between the look and the wait then ends the wait at once instead of being missed.
std::uint64_t VirtualPedal::waitForChange (std::uint64_t lastSeen, std::chrono::milliseconds timeout) const
{
    return device->waitForChange (lastSeen, timeout);
}
