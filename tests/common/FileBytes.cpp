/*
 * Copies a file's bytes into a standard vector; an empty file and a failed read both give an empty
 * one.
 */
#include "FileBytes.h"

std::vector<std::uint8_t> readFileBytes (const juce::File& file)
{
    juce::MemoryBlock block;

    if (! file.loadFileAsData (block))
        return {};

    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return std::vector<std::uint8_t> (data, data + block.getSize());
}
