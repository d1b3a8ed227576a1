#include "AbruptExitCleanup.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
enum EntryState : int
{
    unused,
    filling, ///< taken by an owner that is still writing the path
    named,
    removing ///< taken by removeAllNow(), which ends the program
};

struct Slot
{
    std::atomic<int> state { unused };
    char path[AbruptExitCleanup::maxPathBytes] {};
};

Slot slots[AbruptExitCleanup::maxEntries];
} // namespace

AbruptExitCleanup::Entry::Entry (const juce::File& file)
{
    const auto fullPath = file.getFullPathName();
    const auto* path = fullPath.toRawUTF8();
    const auto length = std::strlen (path);

    if (length == 0 || length >= (size_t) maxPathBytes)
        return;

    for (int candidate = 0; candidate < maxEntries; ++candidate)
    {
        auto expected = (int) unused;

        if (slots[candidate].state.compare_exchange_strong (expected, filling))
        {
            std::memcpy (slots[candidate].path, path, length + 1);
            slots[candidate].state.store (named);
            index = candidate;
            return;
        }
    }
}

AbruptExitCleanup::Entry::~Entry()
{
    if (index < 0)
        return;

    auto expected = (int) named;

    // When removeAllNow() holds the path, the program is about to end; the path stays as it is until then.
    while (! slots[index].state.compare_exchange_strong (expected, unused))
    {
        expected = named;
        std::this_thread::yield();
    }
}

void AbruptExitCleanup::removeAllNow() noexcept
{
    for (auto& slot : slots)
    {
        auto expected = (int) named;

        if (slot.state.compare_exchange_strong (expected, removing))
            removeFileNow (slot.path);
    }
}
