#pragma once

#include "common/FileBytes.h"
#include "pedal/VirtualPedalTestbed.h"
#include "transfer/PhraseTransfer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

//==============================================================================
/** Everything a transfer told its report, and a stop request after a given number of blocks. */
class RecordingReport final : public TransferReport
{
public:
    struct Block
    {
        juce::uint32 bytesBefore;
        int result;
        juce::uint32 totalBytes;

        bool operator== (const Block& other) const noexcept
        {
            return bytesBefore == other.bytesBefore && result == other.result && totalBytes == other.totalBytes;
        }
    };

    void stageReached (Stage stage) override { stages.push_back (stage); }
    void formatRead (const WavInfo& format) override { formats.push_back (format); }

    void blockMoved (juce::uint32 bytesBefore, int result, juce::uint32 totalBytes) override
    {
        blocks.push_back ({ bytesBefore, result, totalBytes });
    }

    bool shouldStop() override { return stopAfterBlocks >= 0 && (int) blocks.size() >= stopAfterBlocks; }

    void phraseToSend (const void*, size_t) override
    {
        if (onPhraseToSend != nullptr)
            onPhraseToSend();
    }

    std::vector<Stage> stages;
    std::vector<WavInfo> formats;
    std::vector<Block> blocks;
    int stopAfterBlocks = -1;

    /** Runs when the decoded phrase is ready to go, before the pedal is told of it. */
    std::function<void()> onPhraseToSend;
};

//==============================================================================
/** A libusb context of its own on the process's virtual bus, a pedal for each test and a folder for its
    files; the pedal leaves the bus and the folder goes when the test ends. */
class TransferTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** The pedal at bus 1, address 5, with this format. */
    VirtualPedal& addPedal (const PedalWavInfo& wavInfo = {});

    PhraseTransfer::Pedal getPedal() const;

    /** Bytes that repeat no pattern a short-circuit could hide. */
    static std::vector<std::uint8_t> makePhraseBytes (size_t numBytes);

    static void writeFileBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes);

    /** What the imports left in the private folder where they decode (one of this test program's own). */
    static juce::Array<juce::File> getDecodedFiles();

    juce::File folder;
    VirtualPedal* pedal = nullptr;

private:
    static VirtualPedalTestbed& getTestbed();
    libusb_context* context = nullptr;
};
