/*
 * Stands in for a reader it owns: it copies that reader's format details, forwards the part of a
 * read that lies within the length, and records where the first failed read ended.
 */
#include "DeliveryCheckingReader.h"

// The name is fetched before the move empties sourceReader, because the base class is initialised
// before the members.
DeliveryCheckingReader::DeliveryCheckingReader (std::unique_ptr<juce::AudioFormatReader> sourceReader)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName())
    , source (std::move (sourceReader))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

bool DeliveryCheckingReader::readSamples (int* const* destChannels,
                                          int numDestChannels,
                                          int startOffsetInDestBuffer,
                                          juce::int64 startSampleInFile,
                                          int numSamples)
{
    // Clears what lies past the end and shortens numSamples to the rest: with a length of 1000,
    // 100 samples from 950 become 50.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    if (source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
        return true;

    if (firstFailedReadEnd < 0)
        firstFailedReadEnd = startSampleInFile + numSamples;

    return false;
}
