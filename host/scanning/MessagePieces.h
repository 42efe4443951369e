#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** The scanner channel's messages, each sent in pieces that the pipe takes in one whole write.

    The framework's channel lets two threads write to its pipe at once: the one that sends a request
    or a reply, and the framework's ping thread. The pipe keeps a write whole only up to its atomic
    size; a longer message goes in several writes, and a ping written between two of them garbles
    it, so that the other end can no longer find where its messages begin.

    A message that fits one atomic write with the framework's header is sent as it is. A longer one
    is cut into pieces that do: each piece starts with a byte saying whether more follow, and
    neither byte can start a message sent whole (a request starts with the format's name, a reply
    with its XML).
*/
class MessagePieces
{
public:
    /** The other end keeps no message above this size; one that grows beyond it comes out empty. */
    explicit MessagePieces (size_t maximumMessageSize);

    /** The largest write that the pipe keeps whole: POSIX's PIPE_BUF on Linux. A Windows pipe keeps
        each write whole.
    */
    static constexpr size_t atomicWriteSize = 4096;

    /** The message, or its pieces in order, each of which fits one atomic write. */
    static std::vector<juce::MemoryBlock> split (const juce::MemoryBlock& message);

    /** Sends the message's pieces in order with the given function; false at the first that fails. */
    static bool send (const juce::MemoryBlock& message, const std::function<bool (const juce::MemoryBlock&)>& sendOne);

    /** Takes the next message received: the whole message once its last piece is in, nothing while
        pieces of it are still to come.
    */
    std::optional<juce::MemoryBlock> receive (const juce::MemoryBlock& received);

private:
    const size_t maximumSize;
    juce::MemoryBlock pending;
    bool tooLarge = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessagePieces)
};
