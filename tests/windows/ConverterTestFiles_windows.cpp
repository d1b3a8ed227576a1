#include "unit/ConverterTestFiles.h"

#ifndef NOMINMAX
    #define NOMINMAX
#endif

#include <windows.h>

ScratchFolder::ScratchFolder()
{
    // CreateDirectoryW fails on a name that exists (JUCE's createDirectory would not), so a folder it makes
    // is this test's alone even when other test programs make theirs at the same moment.
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (int attempt = 0; attempt < 100 && folder == juce::File(); ++attempt)
    {
        const auto candidate = temporary.getChildFile ("wavelift-converter-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

        if (CreateDirectoryW (candidate.getFullPathName().toWideCharPointer(), nullptr) != 0)
            folder = candidate;
    }
}
