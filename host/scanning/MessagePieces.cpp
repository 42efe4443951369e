/*
 * Cuts long channel messages into pieces that each fit one atomic pipe write together with the
 * framework's header. Each piece starts with a byte telling whether more follow, and the receiver
 * joins the pieces again, emptying any message that grows past its limit.
 */
#include "MessagePieces.h"

#if ! JUCE_WINDOWS
#include <climits>
#endif

namespace
{
#if ! JUCE_WINDOWS
// Pieces are sized to atomicWriteSize, so it must not exceed what POSIX keeps whole.
static_assert (MessagePieces::atomicWriteSize <= PIPE_BUF);
#endif

/** The framework's header before each message: a magic number and the message's size. */
constexpr size_t frameHeaderSize = 2 * sizeof (juce::uint32);

constexpr char morePieces = 1;
constexpr char lastPiece = 2;

/** The bytes of one piece after its marker. */
constexpr size_t pieceDataSize = MessagePieces::atomicWriteSize - frameHeaderSize - 1;

bool isPiece (const juce::MemoryBlock& message)
{
    return ! message.isEmpty() && (message[0] == morePieces || message[0] == lastPiece);
}
} // namespace

MessagePieces::MessagePieces (size_t maximumMessageSize) : maximumSize (maximumMessageSize) {}

std::vector<juce::MemoryBlock> MessagePieces::split (const juce::MemoryBlock& message)
{
    if (frameHeaderSize + message.getSize() <= atomicWriteSize)
        return { message };

    std::vector<juce::MemoryBlock> pieces;

    // A 10000-byte message gives pieces carrying 4087, 4087 and 1826 bytes after their marker, and
    // only the last is marked lastPiece.
    for (size_t start = 0; start < message.getSize(); start += pieceDataSize)
    {
        const auto size = std::min (pieceDataSize, message.getSize() - start);
        auto& piece = pieces.emplace_back (1 + size);
        piece[0] = start + size < message.getSize() ? morePieces : lastPiece;
        piece.copyFrom (juce::addBytesToPointer (message.getData(), start), 1, size);
    }

    return pieces;
}

bool MessagePieces::send (const juce::MemoryBlock& message, const std::function<bool (const juce::MemoryBlock&)>& sendOne)
{
    for (const auto& piece : split (message))
        if (! sendOne (piece))
            return false;

    return true;
}

std::optional<juce::MemoryBlock> MessagePieces::receive (const juce::MemoryBlock& received)
{
    if (! isPiece (received))
    {
        // A whole message ends any message whose last piece never came.
        pending.reset();
        tooLarge = false;
        return received;
    }

    // The size is checked before appending. Once the message is too large, later pieces are
    // dropped, and the last piece yields an empty block.
    tooLarge = tooLarge || pending.getSize() + received.getSize() - 1 > maximumSize;

    if (tooLarge)
        pending.reset();
    else
        pending.append (juce::addBytesToPointer (received.getData(), 1), received.getSize() - 1);

    if (received[0] == morePieces)
        return std::nullopt;

    auto whole = std::move (pending);
    tooLarge = false;
    return whole;
}
