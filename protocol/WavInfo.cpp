/*
 * Translates the pedal's 24-byte format description to and from its fields and judges whether a
 * phrase can be prepared in that format. fromBytes and writeTo use the same offsets, so a change
 * to one needs the same change in the other; neither checks the buffer's size.
 */
#include "WavInfo.h"
#include "WireBytes.h"

//==============================================================================
WavInfo WavInfo::fromBytes (const juce::uint8* source) noexcept
{
    WavInfo info;
    info.reserved = juce::ByteOrder::littleEndianInt (source);
    info.recordCount = juce::ByteOrder::littleEndianInt (source + 4);
    info.sampleRate = juce::ByteOrder::littleEndianInt (source + 8);
    info.bitsPerSample = juce::ByteOrder::littleEndianShort (source + 12);
    info.numChannels = juce::ByteOrder::littleEndianShort (source + 14);
    info.maxSamples = juce::ByteOrder::littleEndianInt (source + 16);
    info.blockSize = juce::ByteOrder::littleEndianInt (source + 20);
    return info;
}

void WavInfo::writeTo (juce::uint8* destination) const noexcept
{
    WireBytes::writeUInt32 (reserved, destination);
    WireBytes::writeUInt32 (recordCount, destination + 4);
    WireBytes::writeUInt32 (sampleRate, destination + 8);
    WireBytes::writeUInt16 (bitsPerSample, destination + 12);
    WireBytes::writeUInt16 (numChannels, destination + 14);
    WireBytes::writeUInt32 (maxSamples, destination + 16);
    WireBytes::writeUInt32 (blockSize, destination + 20);
}

// A default-constructed WavInfo fails here, already on its sample rate of 0, so a handshake that
// decoded no reply never yields a usable format.
bool WavInfo::isUsableForImport() const noexcept
{
    const auto isWrittenBitDepth = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;

    return sampleRate >= minSampleRate && sampleRate <= maxSampleRate && numChannels >= 1 && numChannels <= maxNumChannels
           && isWrittenBitDepth && maxSamples != 0 && blockSize != 0;
}

// The reserved field is compared too, so two equal objects are also equal in all 24 of their wire
// bytes.
bool WavInfo::operator== (const WavInfo& other) const noexcept
{
    return reserved == other.reserved && recordCount == other.recordCount && sampleRate == other.sampleRate
           && bitsPerSample == other.bitsPerSample && numChannels == other.numChannels
           && maxSamples == other.maxSamples && blockSize == other.blockSize;
}
