#include "VirtualPedalTestbed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PedalDevice.h"

#include <umockdev.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

//==============================================================================
/** Runs the work that must not happen on umockdev's worker thread, in the order it was posted. */
class VirtualPedalTestbed::JobThread
{
public:
    JobThread()
        : thread ([this]
                  {
                      run();
                  })
    {
    }

    // A job that is already running is finished, because join() waits for it, but jobs still
    // queued are dropped: run() looks at stopping before it takes the next one. Must not be called
    // from a job, since a thread cannot join itself.
    ~JobThread()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }

        wakeUp.notify_all();
        thread.join();
    }

    void post (std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> guard (lock);

            if (stopping)
                return;

            jobs.push_back (std::move (job));
        }

        wakeUp.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable wakeUp;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // Has to stay the last member: members are initialised in this order, and run() uses the
    // mutex, the condition variable, the queue and the flag as soon as the thread starts.
    std::thread thread;

    void run()
    {
        std::unique_lock<std::mutex> guard (lock);

        for (;;)
        {
            wakeUp.wait (guard, [this]
                         {
                             return stopping || ! jobs.empty();
                         });

            if (stopping)
                return;

            auto job = std::move (jobs.front());
            jobs.pop_front();
            // The lock is given up while the job runs, so a job may call post() itself without a
            // deadlock. An exception that leaves a job ends the process, as nothing on this thread
            // catches it.
            guard.unlock();
            job();
            guard.lock();
        }
    }
};

//==============================================================================
VirtualPedalTestbed::VirtualPedalTestbed()
{
    if (! isPreloadActive())
        throw std::runtime_error ("the virtual pedal needs umockdev's preload: run the program as 'umockdev-wrapper program'");

    testbed = umockdev_testbed_new();

    if (testbed == nullptr)
        throw std::runtime_error ("cannot make the umockdev testbed");

    standInForSoundCardNodes();
    jobThread = std::make_unique<JobThread>();
}

VirtualPedalTestbed::~VirtualPedalTestbed()
{
    // Shutting down comes before the reset of jobThread because the devices' callbacks post to it
    // through a plain pointer.
    for (auto& pedal : pedals)
        pedal->device->shutDown();

    jobThread.reset();
    pedals.clear();
    g_object_unref (testbed);
}

void VirtualPedalTestbed::standInForSoundCardNodes()
{
    // ALSA looks for sound cards by opening /dev/snd/controlC0 to controlC31 (and /dev/aloadC0 to C31),
    // which the testbed redirects. umockdev's preload keeps a slot of a small table for every open of a
    // /dev path it redirects, even one that fails, and never frees it: one scan fills the table and the
    // preload aborts the process. Empty files open and close again, and ALSA finds no card in them.
    const auto root = getRootDir();
    ::mkdir ((root + "/dev").c_str(), 0755);
    ::mkdir ((root + "/dev/snd").c_str(), 0755);

    for (int card = 0; card < 32; ++card)
    {
        for (const auto& node : { root + "/dev/snd/controlC" + std::to_string (card), root + "/dev/aloadC" + std::to_string (card) })
        {
            const auto descriptor = ::open (node.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);

            if (descriptor >= 0)
                ::close (descriptor);
        }
    }
}

bool VirtualPedalTestbed::isPreloadActive()
{
    // umockdev_in_mock_environment() remembers its first answer, so it cannot be asked before the testbed
    // exists; the preload's name in LD_PRELOAD says the same.
    const char* preload = std::getenv ("LD_PRELOAD");
    return preload != nullptr && std::string (preload).find ("libumockdev-preload") != std::string::npos;
}

VirtualPedal& VirtualPedalTestbed::addPedal (const PedalDeviceConfig& config, bool plugged)
{
    if (config.busNumber < 1 || config.busNumber > 127 || config.deviceAddress < 1 || config.deviceAddress > 127)
        throw std::runtime_error ("a pedal needs a bus number and a device address from 1 to 127");

    if (config.numConfigurations < 1 || config.numAlternateSettings < 1)
        throw std::runtime_error ("a pedal needs at least one configuration and one alternate setting");

    for (const auto& pedal : pedals)
    {
        const auto& other = pedal->getDeviceConfig();

        if (other.busNumber == config.busNumber && other.deviceAddress == config.deviceAddress)
            throw std::runtime_error ("a pedal already sits at this bus number and device address");
    }

    // The callback captures a plain pointer and does not keep the JobThread alive, so it must not
    // be called after jobThread has been reset.
    auto* jobs = jobThread.get();
    auto device = std::make_shared<PedalDevice> (testbed, config, [jobs] (std::function<void()> job)
                                                 {
                                                     jobs->post (std::move (job));
                                                 });
    // Attached before plug(), so the handler is in place by the time the pedal appears on the bus.
    device->attachHandler();

    pedals.push_back (std::unique_ptr<VirtualPedal> (new VirtualPedal (device)));

    if (plugged)
        device->plug();

    return *pedals.back();
}

void VirtualPedalTestbed::removePedal (VirtualPedal& pedal)
{
    const auto entry = std::find_if (pedals.begin(), pedals.end(), [&pedal] (const std::unique_ptr<VirtualPedal>& p)
                                     {
                                         return p.get() == &pedal;
                                     });

    if (entry == pedals.end())
        return;

    (*entry)->device->shutDown();
    pedals.erase (entry);
}

std::vector<VirtualPedal*> VirtualPedalTestbed::getPedals() const
{
    std::vector<VirtualPedal*> result;

    for (const auto& pedal : pedals)
        result.push_back (pedal.get());

    return result;
}

std::string VirtualPedalTestbed::getRootDir() const
{
    auto* path = umockdev_testbed_get_root_dir (testbed);
    std::string result = path != nullptr ? path : "";
    // The caller owns the string umockdev returns, so it is copied first and then freed with
    // GLib's own function; g_free accepts null.
    g_free (path);
    return result;
}
