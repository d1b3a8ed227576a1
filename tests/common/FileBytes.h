#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** A file's bytes; none when it cannot be read whole. */
std::vector<std::uint8_t> readFileBytes (const juce::File& file);
