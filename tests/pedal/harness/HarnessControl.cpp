/*
 * Turns lines of text into calls on virtual pedals and answers each with a short text. execute()
 * splits a line at white space, picks the command by its first word and applies it to the selected
 * pedal, which is the first one until "select" changes it. Fault texts go on to applyFault(),
 * which is static and keeps no state, so it also works without a HarnessControl. The pedals are
 * held as plain pointers and must outlive this object.
 */
#include "HarnessControl.h"

#include "HarnessOptions.h"

#include <map>
#include <sstream>

namespace
{
std::vector<std::string> splitWords (const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream stream (line);
    std::string word;

    while (stream >> word)
        words.push_back (word);

    return words;
}

/** "key=value" with a number; false when the word has another key or a bad number. */
bool readSetting (const std::string& word, const std::string& key, int& value)
{
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The "=" belongs to the prefix, which keeps "stall" from matching "stall=3".
    if (word.rfind (key + "=", 0) != 0)
        return false;

    long long number = 0;

    // The range starts at 0, so the -1 that means "off" in the fault structs cannot be written
    // out; leaving the setting away is how it stays off. The upper limit of 2^30 makes the cast to
    // int lossless. On failure value keeps what it had.
    if (! HarnessOptions::parseNumber (word.substr (key.size() + 1), 0, 1 << 30, number))
        return false;

    value = static_cast<int> (number);
    return true;
}
} // namespace

HarnessControl::HarnessControl (std::vector<VirtualPedal*> pedalsToControl, std::function<void()> onQuit, std::function<std::string()> makeStatus)
    : pedals (std::move (pedalsToControl))
    , quit (std::move (onQuit))
    , status (std::move (makeStatus))
{
}

// Each call fills a fresh fault struct from its defaults and hands it over only when all words
// were understood, so a bad word changes nothing on the pedal. Settings of an earlier call are not
// merged in: "reply read size=8" followed by "reply read delay=50" passes a second fault whose
// replySize is back at -1. Without further words the default fault is passed, which switches that
// step's faults off.
bool HarnessControl::applyFault (VirtualPedal& pedal, const std::string& faultText, std::string& error)
{
    const auto words = splitWords (faultText);

    if (words.size() == 1 && words[0] == "clear")
    {
        pedal.clearFaults();
        return true;
    }

    if (words.size() >= 2 && words[0] == "reply")
    {
        const std::map<std::string, PedalCommandKind> steps { { "devinfo", PedalCommandKind::devInfo },
                                                              { "wavinfo", PedalCommandKind::wavInfo },
                                                              { "send", PedalCommandKind::sendWavData },
                                                              { "read", PedalCommandKind::readWavData } };
        const auto step = steps.find (words[1]);

        if (step == steps.end())
        {
            error = "unknown step " + words[1] + " (devinfo, wavinfo, send or read)";
            return false;
        }

        PedalReplyFault fault;

        for (std::size_t i = 2; i < words.size(); ++i)
        {
            const auto& word = words[i];

            if (word == "silent")
                fault.noAnswer = true;
            else if (word == "stall")
                fault.stallReply = true;
            else if (word == "stall-command")
                fault.stallCommand = true;
            else if (! readSetting (word, "size", fault.replySize) && ! readSetting (word, "delay", fault.delayMs))
            {
                // Reached for a known key with a bad number too, so "size=abc" is reported as an
                // unknown fault.
                error = "unknown reply fault " + word;
                return false;
            }
        }

        pedal.setReplyFault (step->second, fault);
        return true;
    }

    if (words.size() >= 2 && words[0] == "data")
    {
        if (words[1] != "to-host" && words[1] != "from-host")
        {
            error = "unknown direction " + words[1] + " (to-host or from-host)";
            return false;
        }

        PedalDataPhaseFault fault;

        for (std::size_t i = 2; i < words.size(); ++i)
        {
            const auto& word = words[i];

            // readSetting() returns false for a key that is not its own, so the chain stops at the
            // first key that fits: "corrupt=2" fails the five tests before it and is stored by the
            // sixth. The word is refused only when all six fail.
            if (! readSetting (word, "vanish", fault.vanishAfterBlocks) && ! readSetting (word, "stall", fault.stallAfterBlocks)
                && ! readSetting (word, "stop", fault.stopAfterBlocks) && ! readSetting (word, "piece", fault.pieceSize)
                && ! readSetting (word, "delay", fault.delayPerBlockMs) && ! readSetting (word, "corrupt", fault.corruptStoredByteFromEnd))
            {
                error = "unknown data fault " + word;
                return false;
            }
        }

        pedal.setDataPhaseFault (words[1] == "to-host" ? PedalDataDirection::toHost : PedalDataDirection::fromHost, fault);
        return true;
    }

    error = "a fault is 'reply STEP ...', 'data DIRECTION ...' or 'clear'";
    return false;
}

std::string HarnessControl::execute (const std::string& line)
{
    const auto words = splitWords (line);

    if (words.empty())
        return {};

    const auto& command = words[0];
    // Runs before the command is looked at, so the list must hold at least one pedal even for
    // "status" or "quit".
    auto& pedal = *pedals[selected];

    if (command == "plug" || command == "unplug" || command == "replug")
    {
        if (command == "plug")
            pedal.plug();
        else if (command == "unplug")
            pedal.unplug();
        else
            pedal.replug();

        // The answer comes from the pedal's state after the call and not from the command.
        return pedal.isPlugged() ? "plugged" : "unplugged";
    }

    if (command == "status")
        return status();

    if (command == "quit")
    {
        quit();
        return "quitting";
    }

    if (command == "select" && words.size() == 2)
    {
        long long index = 0;

        if (! HarnessOptions::parseNumber (words[1], 0, static_cast<long long> (pedals.size()) - 1, index))
            return "error: no pedal " + words[1];

        selected = static_cast<std::size_t> (index);
        return "pedal " + words[1];
    }

    if (command == "slot" && words.size() == 3)
    {
        long long index = 0;

        if (! HarnessOptions::parseNumber (words[1], 0, 0xffffffffLL, index))
            return "error: bad slot " + words[1];

        // The path is a single word. "slot 1 my file.raw" has four words, misses the size test
        // above and ends as an unknown command.
        if (! pedal.loadSlotFromFile (static_cast<std::uint32_t> (index), words[2]))
            return "error: cannot read " + words[2];

        return "slot " + words[1] + " set";
    }

    if (command == "clear-slot" && words.size() == 2)
    {
        long long index = 0;

        if (! HarnessOptions::parseNumber (words[1], 0, 0xffffffffLL, index))
            return "error: bad slot " + words[1];

        pedal.clearSlot (static_cast<std::uint32_t> (index));
        return "slot " + words[1] + " cleared";
    }

    if (command == "wavinfo" && words.size() >= 2)
    {
        // Settings are collected in a copy, and an error returns before setWavInfo(), so a line
        // with one bad setting changes none of the fields. Fields that are not named keep their
        // present values.
        auto wavInfo = pedal.getWavInfo();

        for (std::size_t i = 1; i < words.size(); ++i)
        {
            const auto equals = words[i].find ('=');
            const auto key = words[i].substr (0, equals);
            long long value = 0;

            if (equals == std::string::npos || ! HarnessOptions::parseNumber (words[i].substr (equals + 1), 0, 0xffffffffLL, value))
                return "error: bad setting " + words[i];

            const auto narrow = static_cast<std::uint32_t> (value);

            // The 16-bit fields check their own range, since the parser allows 32 bits.
            // "numChannels=70000" therefore falls through to the error at the end of the chain and
            // is not cut down to 4464.
            if (key == "recordCount")
                wavInfo.recordCount = narrow;
            else if (key == "sampleRate")
                wavInfo.sampleRate = narrow;
            else if (key == "bitsPerSample" && value <= 0xffff)
                wavInfo.bitsPerSample = static_cast<std::uint16_t> (value);
            else if (key == "numChannels" && value <= 0xffff)
                wavInfo.numChannels = static_cast<std::uint16_t> (value);
            else if (key == "maxSamples")
                wavInfo.maxSamples = narrow;
            else if (key == "blockSize")
                wavInfo.blockSize = narrow;
            else
                return "error: bad setting " + words[i];
        }

        pedal.setWavInfo (wavInfo);
        return "wavinfo set";
    }

    if (command == "fault")
    {
        std::string error;

        // The first "fault" in the line is the command word itself, so skipping its 5 letters
        // leaves the rest, such as " reply read stall"; the leading space vanishes when
        // applyFault() splits the text.
        if (! applyFault (pedal, line.substr (line.find ("fault") + 5), error))
            return "error: " + error;

        return "fault set";
    }

    return "error: unknown command '" + line + "'";
}
