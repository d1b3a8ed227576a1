/*
 * Replays stored fuzz inputs through FuzzHarness as ordinary unit tests. Both tests go through the
 * corpus and reproducers folders, load each file and hand its bytes to the harness. An empty
 * string back is a pass; any other text fails the test and is printed with the file's path.
 */
#include "FuzzHarness.h"

#include <gtest/gtest.h>

namespace
{
/** Every committed file under tests/fuzz/<kind>/<target>: the seed corpora and the inputs that once
    broke something. */
juce::Array<juce::File> findFuzzInputs (const char* kind, const char* target)
{
    // The search does not enter subfolders, and a missing folder gives an empty list rather than
    // an error.
    return juce::File (WAVELIFT_FUZZ_DATA_DIR).getChildFile (kind).getChildFile (target).findChildFiles (juce::File::findFiles, false, "*");
}

juce::MemoryBlock load (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // ASSERT_TRUE cannot be used in a function that returns a value, so an unreadable file is
    // recorded as a failure and the replay goes on.
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}
} // namespace

TEST (FuzzReplay, ScriptedPedalsKeepTheExchangeRules)
{
    for (const auto* kind : { "corpus", "reproducers" })
    {
        const auto inputs = findFuzzInputs (kind, "exchange");

        // Without this check an absent corpus would pass with nothing run. Reproducers may be
        // empty.
        if (juce::String (kind) == "corpus")
        {
            ASSERT_FALSE (inputs.isEmpty()) << "no seed corpus under " << WAVELIFT_FUZZ_DATA_DIR;
        }

        for (const auto& file : inputs)
        {
            const auto bytes = load (file);
            EXPECT_EQ (FuzzHarness::runScriptedExchange (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), juce::String())
                << file.getFullPathName();
        }
    }
}

TEST (FuzzReplay, ArbitraryFilesConvertOrFailCleanly)
{
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    for (const auto& target : FuzzHarness::getConversionTargets())
    {
        SCOPED_TRACE (target);

        for (const auto* kind : { "corpus", "reproducers" })
        {
            const auto inputs = findFuzzInputs (kind, target.toRawUTF8());

            if (juce::String (kind) == "corpus")
            {
                ASSERT_FALSE (inputs.isEmpty()) << "no seed corpus under " << WAVELIFT_FUZZ_DATA_DIR;
            }

            for (const auto& file : inputs)
            {
                const auto bytes = load (file);
                EXPECT_EQ (FuzzHarness::convertArbitraryFile (target, static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize(), folder), juce::String())
                    << file.getFullPathName();
            }
        }
    }

    // TemporaryFile's own clean-up deletes a single path and cannot remove a folder with files in
    // it.
    folder.deleteRecursively();
}
