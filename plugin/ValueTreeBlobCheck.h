#pragma once

#include <juce_core/juce_core.h>

/**
    Walks a value tree in the framework's binary form without building it. The framework's reader
    trusts every count it reads, so a few hostile bytes in a host's project can make it reserve
    gigabytes, loop for minutes or recurse until the stack runs out. Only bytes that hold one whole
    tree, with no count beyond the bytes left, pass; what the framework's writer produces always does.
*/
class ValueTreeBlobCheck
{
public:
    ValueTreeBlobCheck (const void* data, size_t size);

    /** True when the bytes hold one whole tree whose every count fits in the bytes. */
    bool holdsCompleteTree();

private:
    size_t remaining() const noexcept { return (size_t) (end - position); }

    bool skip (size_t numBytes) noexcept;
    bool nonEmptyString() noexcept;
    bool count (size_t& result) noexcept;
    bool value (int depth) noexcept;
    bool tree (int depth) noexcept;

    const juce::uint8* position;
    const juce::uint8* const end;

    JUCE_DECLARE_NON_COPYABLE (ValueTreeBlobCheck)
};
