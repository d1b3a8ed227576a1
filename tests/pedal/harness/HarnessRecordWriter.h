#pragma once

#include "VirtualPedal.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

//==============================================================================
/**
    Follows what the harness's pedals receive and writes it into the received folder as it happens: the
    data of every completed send phase, one line per command, and a summary. Runs on a thread of its own.
*/
class HarnessRecordWriter final
{
public:
    /** An empty folder writes nothing; verbose also prints every command on stderr. */
    HarnessRecordWriter (std::vector<VirtualPedal*> pedalsToFollow, std::string folder, bool verbose);

    /** Writes what is still missing and stops. */
    ~HarnessRecordWriter();

    /** Everything the summaries say, for every pedal. */
    std::string makeStatus() const;

    /** False with a message when the folder cannot be made. */
    static bool prepareFolder (const std::string& folder, std::string& error);

private:
    struct Progress
    {
        std::uint64_t changeCount = ~std::uint64_t (0);
        std::size_t commandsWritten = 0;
        std::vector<bool> sendPhasesWritten;
    };

    const std::vector<VirtualPedal*> pedals;
    const std::string folder;
    const bool verbose;

    std::mutex writeLock;
    std::vector<Progress> progress;
    std::atomic<bool> stopping { false };
    std::thread thread;

    void run();
    void writeNews (std::size_t pedalIndex);
    std::string makeSummary (std::size_t pedalIndex) const;
    std::string getPath (std::size_t pedalIndex, const std::string& name) const;
};
