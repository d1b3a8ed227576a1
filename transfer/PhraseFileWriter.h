#pragma once

#include "PhraseDestination.h"

#include <functional>

//==============================================================================
/**
    A phrase read from the pedal into a file, a megabyte per write so that memory stays flat however
    long the phrase is, and compared on the way with an earlier phrase when one is given.
*/
class PhraseFileWriter final : public PhraseDestination
{
public:
    /** Writes bytes after those written before; a failure says why. */
    using Write = std::function<juce::Result (const void* data, size_t numBytes)>;

    /** earlierPhrase, when given, is read from its start alongside; it must outlive this object. */
    explicit PhraseFileWriter (Write writeToUse, juce::InputStream* earlierPhrase = nullptr);

    bool prepare (juce::uint32 numBytes) override;
    bool take (const juce::uint8* data, juce::uint32 numBytes) override;

    /** Writes what is buffered; false once a write failed (getResult says why). */
    bool flush();

    const juce::Result& getResult() const noexcept { return result; }

    /** Every byte taken so far equals the earlier phrase's, and the phrase is as long. */
    bool isSameAsEarlier() const noexcept { return sameAsEarlier; }

private:
    static constexpr size_t bufferSize = 1 << 20;

    Write write;
    juce::InputStream* earlier;
    juce::MemoryBlock earlierPiece;
    juce::HeapBlock<juce::uint8> buffer { bufferSize };
    size_t numBuffered = 0;
    bool sameAsEarlier = false;
    juce::Result result = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (PhraseFileWriter)
};
