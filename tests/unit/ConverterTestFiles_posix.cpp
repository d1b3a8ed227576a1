#include "ConverterTestFiles.h"

#include <cstdlib>
#include <sys/stat.h>

ScratchFolder::ScratchFolder()
{
    // Made atomically with a unique name: other test binaries may be making theirs at the same moment.
    auto pattern = (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName() + "/wavelift-converter-test-XXXXXX").toStdString();

    if (::mkdtemp (pattern.data()) != nullptr)
        folder = juce::File (pattern);
}

int getModeBits (const juce::File& file)
{
    struct stat info;

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;

    return (int) (info.st_mode & 07777);
}
