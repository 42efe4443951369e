#include "ValueTreeBlobCheck.h"

#include <cstring>
#include <limits>

namespace
{
// Far deeper than any state of ours, and shallow enough for any host thread's stack.
constexpr int maxDepth = 32;

// The framework's markers for the kinds of value.
enum Marker
{
    intMarker = 1,
    trueMarker = 2,
    falseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8
};
} // namespace

ValueTreeBlobCheck::ValueTreeBlobCheck (const void* data, size_t size)
    : position (static_cast<const juce::uint8*> (data)), end (position + size)
{
}

bool ValueTreeBlobCheck::holdsCompleteTree()
{
    return tree (0);
}

bool ValueTreeBlobCheck::skip (size_t numBytes) noexcept
{
    if (numBytes > remaining())
        return false;

    position += numBytes;
    return true;
}

bool ValueTreeBlobCheck::nonEmptyString() noexcept
{
    const auto* terminator = static_cast<const juce::uint8*> (std::memchr (position, 0, remaining()));

    if (terminator == nullptr || terminator == position)
        return false;

    position = terminator + 1;
    return true;
}

// A count or size as the framework writes it; negative ones are never written.
bool ValueTreeBlobCheck::count (size_t& result) noexcept
{
    if (remaining() < 1)
        return false;

    const auto sizeByte = *position++;
    const auto numBytes = (size_t) (sizeByte & 0x7f);

    if ((sizeByte & 0x80) != 0 || numBytes > 4 || numBytes > remaining())
        return false;

    juce::uint32 value = 0;

    for (size_t i = 0; i < numBytes; ++i)
        value |= (juce::uint32) position[i] << (8 * i);

    position += numBytes;
    result = (size_t) value;
    return value <= (juce::uint32) std::numeric_limits<int>::max();
}

bool ValueTreeBlobCheck::value (int depth) noexcept
{
    size_t numBytes = 0;

    if (! count (numBytes))
        return false;

    if (numBytes == 0)
        return true;

    if (numBytes > remaining())
        return false;

    const auto marker = *position++;
    const auto contentSize = numBytes - 1;

    switch (marker)
    {
        case intMarker:
            return contentSize == 4 && skip (4);
        case int64Marker:
        case doubleMarker:
            return contentSize == 8 && skip (8);
        case trueMarker:
        case falseMarker:
            return contentSize == 0;

        case arrayMarker:
        {
            const auto* arrayEnd = position + contentSize;
            size_t numElements = 0;

            if (depth >= maxDepth || ! count (numElements) || numElements > contentSize)
                return false;

            for (size_t i = 0; i < numElements; ++i)
                if (! value (depth + 1) || position > arrayEnd)
                    return false;

            return position == arrayEnd;
        }

        case stringMarker:
        case binaryMarker:
        default:
            return skip (contentSize);
    }
}

bool ValueTreeBlobCheck::tree (int depth) noexcept
{
    if (depth > maxDepth || ! nonEmptyString())
        return false;

    // A property takes at least three bytes (a name and its terminator, an empty value), a
    // child at least four (a type and its terminator, two counts).
    size_t numProperties = 0;

    if (! count (numProperties) || numProperties > remaining() / 3)
        return false;

    for (size_t i = 0; i < numProperties; ++i)
        if (! nonEmptyString() || ! value (depth))
            return false;

    size_t numChildren = 0;

    if (! count (numChildren) || numChildren > remaining() / 4)
        return false;

    for (size_t i = 0; i < numChildren; ++i)
        if (! tree (depth + 1))
            return false;

    return true;
}
