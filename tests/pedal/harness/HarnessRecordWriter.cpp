/*
 * Turns what the virtual pedals have recorded into files and stderr lines. A background thread
 * waits for a change on the first pedal, then passes over all the pedals, and writeNews compares
 * each one's record with its Progress entry to write only what is new. That entry makes repeated
 * passes harmless: a command is logged once and a completed send phase is saved once. The summary
 * is rebuilt whole each time. The pedals are borrowed pointers, so they must outlive the writer,
 * whose destructor still reads them.
 */
#include "HarnessRecordWriter.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

namespace
{
// The comma goes in front of each number but the first, so 64, 64, 10 gives "64,64,10" and an
// empty list gives an empty string.
std::string joinNumbers (const std::vector<int>& numbers)
{
    std::string text;

    for (std::size_t i = 0; i < numbers.size(); ++i)
        text += (i > 0 ? "," : "") + std::to_string (numbers[i]);

    return text;
}

// Two digits per byte, high half first: 0xa5 gives digits[10] and digits[5], "a5". Small bytes
// keep their leading zero, so the text is exactly twice as long as the data.
std::string toHex (const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;

    for (auto byte : bytes)
    {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }

    return text;
}

/** Writes through a temporary file and renames it, so that a reader never sees half a file. */
bool writeWholeFile (const std::string& path, const void* data, std::size_t size)
{
    // The temporary file sits in the same folder as the target, so the rename stays within one
    // file system and replaces an older file in a single step.
    const auto temporaryPath = path + ".part";

    {
        std::ofstream file (temporaryPath, std::ios::binary | std::ios::trunc);
        file.write (static_cast<const char*> (data), static_cast<std::streamsize> (size));

        if (! file)
            return false;
    }

    return std::rename (temporaryPath.c_str(), path.c_str()) == 0;
}
} // namespace

//==============================================================================
HarnessRecordWriter::HarnessRecordWriter (std::vector<VirtualPedal*> pedalsToFollow, std::string folderToWrite, bool shouldPrintCommands)
    : pedals (std::move (pedalsToFollow))
    , folder (std::move (folderToWrite))
    , verbose (shouldPrintCommands)
    , progress (pedals.size())
{
    // Started last, when progress already has one entry per pedal, because run() uses the members
    // at once. It also reads pedals.front(), so the list must hold at least one pedal.
    thread = std::thread ([this]
                          {
                              run();
                          });
}

HarnessRecordWriter::~HarnessRecordWriter()
{
    // The thread notices the flag after its current wait, about 20 ms at most. The passes after
    // the join pick up whatever arrived since its last look.
    stopping = true;
    thread.join();

    for (std::size_t i = 0; i < pedals.size(); ++i)
        writeNews (i);
}

bool HarnessRecordWriter::prepareFolder (const std::string& folder, std::string& error)
{
    if (folder.empty())
        return true;

    struct stat info
    {
    };

    // mkdir also fails when the folder exists already, so stat then decides: an existing directory
    // is accepted, a plain file of that name is not. Only the last path component is made; its
    // parent must exist.
    if (::mkdir (folder.c_str(), 0755) != 0 && (::stat (folder.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode)))
    {
        error = "cannot make the folder " + folder;
        return false;
    }

    return true;
}

void HarnessRecordWriter::run()
{
    while (! stopping)
    {
        // The first pedal wakes the loop at once; the others are looked at every 20 ms at most.
        pedals.front()->waitForChange (progress.front().changeCount, std::chrono::milliseconds (20));

        for (std::size_t i = 0; i < pedals.size(); ++i)
            writeNews (i);
    }
}

void HarnessRecordWriter::writeNews (std::size_t pedalIndex)
{
    std::lock_guard<std::mutex> guard (writeLock);
    auto& pedal = *pedals[pedalIndex];
    auto& done = progress[pedalIndex];
    const auto changeCount = pedal.getChangeCount();

    if (changeCount == done.changeCount)
        return;

    // The count is taken before the record. A change that lands between the two raises the count
    // again and causes another pass, whereas the reverse order could mark it as seen without
    // writing it.
    done.changeCount = changeCount;
    const auto record = pedal.getRecord (false);

    std::ofstream commandLog;

    // Opened only when there are new commands, and in append mode, so lines from earlier passes
    // stay.
    if (! folder.empty() && done.commandsWritten < record.commands.size())
        commandLog.open (getPath (pedalIndex, "commands.log"), std::ios::app);

    for (; done.commandsWritten < record.commands.size(); ++done.commandsWritten)
    {
        const auto& command = record.commands[done.commandsWritten];
        std::ostringstream line;
        line << done.commandsWritten << " op=" << command.opcode << " slot=" << command.recordIndex << " length=" << command.length
             << " size=" << command.wireBytes.size() << " understood=" << command.understood << " bytes=" << toHex (command.wireBytes);

        if (commandLog.is_open())
            commandLog << line.str() << "\n";

        if (verbose)
            std::cerr << "virtual-pedal-harness: pedal " << pedalIndex << " command " << line.str() << std::endl;
    }

    // New phases start as not written, and the marks of the earlier ones are kept.
    done.sendPhasesWritten.resize (record.sendPhases.size(), false);

    for (std::size_t i = 0; i < record.sendPhases.size(); ++i)
    {
        // An incomplete phase stays unmarked, so a later pass looks at it again once more data has
        // come.
        if (done.sendPhasesWritten[i] || ! record.sendPhases[i].complete)
            continue;

        done.sendPhasesWritten[i] = true;
        const auto phase = pedal.getSendPhase (i);

        if (! folder.empty())
        {
            // The name depends only on the slot, so a later send to the same slot replaces the
            // file with the newer data.
            const auto path = getPath (pedalIndex, "slot" + std::to_string (phase.recordIndex) + ".bin");

            if (! writeWholeFile (path, phase.data.data(), phase.data.size()))
                std::cerr << "virtual-pedal-harness: cannot write " << path << std::endl;
        }
    }

    if (! folder.empty())
    {
        const auto summary = makeSummary (pedalIndex);
        writeWholeFile (getPath (pedalIndex, "summary.txt"), summary.data(), summary.size());
    }
}

// Takes no writeLock: writeNews calls it while holding that mutex, which cannot be locked twice by
// one thread. It works on its own snapshot of the record instead.
std::string HarnessRecordWriter::makeSummary (std::size_t pedalIndex) const
{
    const auto& pedal = *pedals[pedalIndex];
    const auto record = pedal.getRecord (false);
    std::ostringstream text;

    text << "plugged=" << pedal.isOnBus() << "\n";
    text << "commands=" << record.commands.size() << "\n";
    text << "opens=" << record.opens << " closes=" << record.closes << "\n";

    for (std::size_t i = 0; i < record.sendPhases.size(); ++i)
    {
        const auto& phase = record.sendPhases[i];
        text << "send-phase " << i << " slot=" << phase.recordIndex << " announced=" << phase.announcedLength << " received=" << phase.bytesReceived
             << " complete=" << phase.complete << " transfers=" << joinNumbers (phase.transferSizes) << "\n";
    }

    for (std::size_t i = 0; i < record.readPhases.size(); ++i)
    {
        const auto& phase = record.readPhases[i];
        text << "read-phase " << i << " slot=" << phase.recordIndex << " length=" << phase.dataLength << " delivered=" << phase.bytesDelivered
             << " complete=" << phase.complete << " reads=" << joinNumbers (phase.requestedSizes) << "\n";
    }

    return text.str();
}

std::string HarnessRecordWriter::makeStatus() const
{
    std::string status;

    for (std::size_t i = 0; i < pedals.size(); ++i)
        status += "pedal " + std::to_string (i) + "\n" + makeSummary (i);

    return status;
}

std::string HarnessRecordWriter::getPath (std::size_t pedalIndex, const std::string& name) const
{
    // The first pedal's files have no prefix. For the summary, pedal 0 gives "summary.txt" and
    // pedal 1 gives "pedal1-summary.txt".
    return folder + "/" + (pedalIndex > 0 ? "pedal" + std::to_string (pedalIndex) + "-" : std::string()) + name;
}
