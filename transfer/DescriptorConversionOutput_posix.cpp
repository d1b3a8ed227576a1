/*
 * Gathers small writes in memory and sends them to the descriptor with pwrite(), at explicit
 * offsets. The gathered bytes are the last numGathered bytes before position, so they must be
 * written before position jumps, the size is asked or another file is appended. The first system
 * error stays in systemError, and from then on no write, move or size request succeeds.
 * appendFrom() copies in pieces with offsets of its own and sets position once at its end.
 */
#include "DescriptorConversionOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DescriptorConversionOutput::DescriptorConversionOutput (const juce::File& file, int descriptorToWrite)
    : ConversionOutput (file)
    , descriptor (descriptorToWrite)
{
}

DescriptorConversionOutput::~DescriptorConversionOutput()
{
    writeGathered();
}

bool DescriptorConversionOutput::fail (int errorNumber)
{
    // The first error wins, so getLastError() names the cause and not a later consequence.
    if (systemError == 0)
        systemError = errorNumber;

    return false;
}

juce::String DescriptorConversionOutput::getLastError() const
{
    return systemError == 0 ? juce::String() : juce::String (std::strerror (systemError));
}

bool DescriptorConversionOutput::writeAt (const void* data, size_t numBytes, juce::int64 offset)
{
    auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::pwrite (descriptor, bytes, numBytes, (off_t) offset);

        if (written < 0 && errno == EINTR)
            continue;

        // pwrite() may take fewer bytes than asked, and the loop goes on with the rest. A result
        // of 0 could repeat for ever, so it counts as an I/O error.
        if (written <= 0)
            return fail (written < 0 ? errno : EIO);

        bytes += written;
        offset += written;
        numBytes -= (size_t) written;
    }

    return true;
}

bool DescriptorConversionOutput::writeGathered()
{
    if (numGathered == 0)
        return systemError == 0;

    // With position 1000 and 300 bytes gathered, they go to offset 700. The count is cleared
    // before the write, so bytes that failed are not tried again.
    const auto start = position - (juce::int64) numGathered;
    numGathered = 0;
    return systemError == 0 && writeAt (gathered, (size_t) (position - start), start);
}

void DescriptorConversionOutput::flush()
{
    writeGathered();
}

bool DescriptorConversionOutput::setPosition (juce::int64 newPosition)
{
    if (! writeGathered() || newPosition < 0)
        return false;

    position = newPosition;
    return true;
}

bool DescriptorConversionOutput::write (const void* data, size_t numBytes)
{
    if (systemError != 0)
        return false;

    // 200000 gathered and 100000 new bytes exceed 262144, so the 200000 go out first and the
    // 100000 are gathered. A block of gatherSize or more finds the buffer empty after this, which
    // keeps the direct write below in order.
    if (numGathered + numBytes > gatherSize && ! writeGathered())
        return false;

    if (numBytes >= gatherSize)
    {
        if (! writeAt (data, numBytes, position))
            return false;
    }
    else
    {
        std::memcpy (gathered + numGathered, data, numBytes);
        numGathered += numBytes;
    }

    position += (juce::int64) numBytes;
    return true;
}

juce::int64 DescriptorConversionOutput::getFileSize()
{
    struct stat info;

    if (! writeGathered())
        return -1;

    if (::fstat (descriptor, &info) != 0)
    {
        fail (errno);
        return -1;
    }

    return (juce::int64) info.st_size;
}

ConversionOutput::CopyResult DescriptorConversionOutput::appendFrom (const juce::File& source,
                                                                     juce::int64 start,
                                                                     juce::int64 numBytes,
                                                                     const std::function<bool()>& shouldStop)
{
    if (! writeGathered())
        return CopyResult::writeFailed;

    const int input = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (input < 0)
        return CopyResult::readFailed;

    auto inputOffset = (off_t) start;
    auto outputOffset = (off_t) position;
    auto numLeft = numBytes;
    auto inKernel = true;
    juce::HeapBlock<char> buffer;
    auto result = CopyResult::copied;

    while (numLeft > 0)
    {
        if (shouldStop != nullptr && shouldStop())
        {
            result = CopyResult::stopped;
            break;
        }

        auto numThisPiece = juce::jmin ((juce::int64) copyPieceSize, numLeft);

        // The kernel copies within itself, or on some file systems shares the blocks; where it refuses
        // (another file system, an old kernel), the rest is read and written here, which also tells a
        // failed read from a failed write.
        while (inKernel && numThisPiece > 0)
        {
            const auto copied = ::copy_file_range (input, &inputOffset, descriptor, &outputOffset, (size_t) numThisPiece, 0);

            if (copied < 0 && errno == EINTR)
                continue;

            // The offsets and numLeft already count what the kernel copied, so the fallback takes
            // up exactly there. A result of 0, as at the end of the input, also goes that way, and
            // the read below reports it.
            if (copied <= 0)
            {
                inKernel = false;
                break;
            }

            numThisPiece -= copied;
            numLeft -= copied;
        }

        if (inKernel)
            continue;

        if (buffer == nullptr)
            buffer.malloc (copyPieceSize);

        const auto numRead = ::pread (input, buffer, (size_t) numThisPiece, inputOffset);

        if (numRead < 0 && errno == EINTR)
            continue;

        // The input ended early or cannot be read. fail() is not called, so the output itself
        // stays usable.
        if (numRead <= 0)
        {
            result = CopyResult::readFailed;
            break;
        }

        if (! writeAt (buffer, (size_t) numRead, outputOffset))
        {
            result = CopyResult::writeFailed;
            break;
        }

        inputOffset += numRead;
        outputOffset += numRead;
        numLeft -= numRead;
    }

    ::close (input);
    // Set after a stop or a failed read too, so that the next write continues behind the bytes
    // already copied.
    position = (juce::int64) outputOffset;
    return result;
}
