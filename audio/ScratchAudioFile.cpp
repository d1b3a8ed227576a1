/*
 * Turns blocks of separate channels into interleaved frames on disk and back again. The calls have
 * one order: create() opens the output stream, append() adds blocks, finishWriting() replaces that
 * stream with an input stream, and read() works from then on. The frame count that append() keeps
 * is what finishWriting() checks the file's size against and where read() finds the end. append()
 * and read() share one interleaving buffer, so calls on the same object must not overlap.
 */
#include "ScratchAudioFile.h"

#include "OwnerOnlyFile.h"

ScratchAudioFile::ScratchAudioFile (const juce::File& fileToUse, int channels)
    : file (fileToUse)
    , numChannels (channels)
{
}

ScratchAudioFile::~ScratchAudioFile()
{
    // Both streams close before the file is deleted, since an open handle can keep Windows from
    // removing it.
    output.reset();
    input.reset();
    file.deleteFile();
}

juce::Result ScratchAudioFile::create()
{
    if (const auto created = recreateOwnerOnlyFile (file); created.failed())
        return created;

    // A FileOutputStream starts at the end of an existing file, so the file must be empty here for
    // frame 0 to lie at byte 0, where read() seeks it.
    output = std::make_unique<juce::FileOutputStream> (file, 65536);

    if (output->failedToOpen())
        return juce::Result::fail ("Cannot open " + file.getFullPathName() + ": " + output->getStatus().getErrorMessage());

    numFrames = 0;
    return juce::Result::ok();
}

float* ScratchAudioFile::getInterleaved (int numFramesNeeded)
{
    const auto numValues = numFramesNeeded * numChannels;

    // The buffer only grows, and each caller overwrites what it uses, so nothing in it lasts from
    // one call to the next.
    if (numValues > interleavedCapacity)
    {
        interleaved.realloc ((size_t) numValues);
        interleavedCapacity = numValues;
    }

    return interleaved.get();
}

juce::Result ScratchAudioFile::append (const float* const* channels, int numFramesToWrite)
{
    jassert (output != nullptr);

    auto* values = getInterleaved (numFramesToWrite);

    // With 2 channels, frame 3 of channel 1 goes to values[3 * 2 + 1], which is values[7].
    for (int channel = 0; channel < numChannels; ++channel)
        for (int frame = 0; frame < numFramesToWrite; ++frame)
            values[frame * numChannels + channel] = channels[channel][frame];

    if (! output->write (values, (size_t) (numFramesToWrite * numChannels) * sizeof (float)))
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": " + output->getStatus().getErrorMessage());

    numFrames += numFramesToWrite;
    return juce::Result::ok();
}

juce::Result ScratchAudioFile::finishWriting()
{
    jassert (output != nullptr);

    // Closing the stream writes out what it holds; its flush() would also force the whole file to disk,
    // which a file read back from the system's cache and removed soon after never needs. A last write
    // that fails leaves the file short of its size, checked below.
    auto status = output->getStatus();
    output.reset();

    if (status.failed())
        return juce::Result::fail ("Cannot write " + file.getFullPathName() + ": " + status.getErrorMessage());

    if (file.getSize() != numFrames * numChannels * (juce::int64) sizeof (float))
        return juce::Result::fail (file.getFullPathName() + " came out short");

    input = std::make_unique<juce::FileInputStream> (file);

    if (input->failedToOpen())
        return juce::Result::fail ("Cannot read " + file.getFullPathName() + ": " + input->getStatus().getErrorMessage());

    return juce::Result::ok();
}

juce::Result ScratchAudioFile::read (juce::int64 firstFrame, int numFramesToRead, juce::AudioBuffer<float>& destination, int destOffset)
{
    jassert (input != nullptr && destination.getNumChannels() >= numChannels);

    // With 100 frames in the file, 30 frames from frame 90 give 10 from disk and 20 of silence;
    // from frame 150 the difference is -50, limited to 0, and all 30 are silent.
    const auto numInFile = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numFramesToRead, numFrames - firstFrame);

    for (int channel = 0; channel < numChannels; ++channel)
        destination.clear (channel, destOffset + numInFile, numFramesToRead - numInFile);

    if (numInFile <= 0)
        return juce::Result::ok();

    auto* values = getInterleaved (numInFile);
    const auto numBytes = (size_t) (numInFile * numChannels) * sizeof (float);

    // Positions are in bytes: stereo frame 10 starts at byte 80. A read that comes back short
    // counts as a failure.
    if (! input->setPosition (firstFrame * numChannels * (juce::int64) sizeof (float))
        || input->read (values, numBytes) != (int) numBytes)
        return juce::Result::fail ("Cannot read " + file.getFullPathName() + " back");

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = destination.getWritePointer (channel, destOffset);

        for (int frame = 0; frame < numInFile; ++frame)
            samples[frame] = values[frame * numChannels + channel];
    }

    return juce::Result::ok();
}
