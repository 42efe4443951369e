/*
 * A bounded, non-blocking queue of events in a ring of cells whose count is a power of two, for
 * any number of writers and one reader. A writer claims a position by compare-and-swap on
 * writePosition, fills the cell and publishes it by raising the cell's sequence; the reader, which
 * keeps its position unshared, checks a cell's sequence, copies the event out and hands the cell
 * to the writer one lap on. push returns false when full, pop false when empty.
 */
#include "ParameterEventQueue.h"

namespace
{
size_t roundUpToPowerOfTwo (int capacity)
{
    size_t size = 1;

    // Capacity 100 gives 128 cells; 0 or less gives 1.
    while (size < (size_t) juce::jmax (1, capacity))
        size <<= 1;

    return size;
}
} // namespace

ParameterEventQueue::ParameterEventQueue (int capacity) : cells (roundUpToPowerOfTwo (capacity)), mask (cells.size() - 1)
{
    // Each cell's sequence says whose turn it is: equal to a writer's position, the cell is free
    // for that writer; one above, it holds that writer's event for the reader.
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i].sequence.store (i, std::memory_order_relaxed);
}

bool ParameterEventQueue::push (const Event& event) noexcept
{
    auto position = writePosition.load (std::memory_order_relaxed);

    for (;;)
    {
        auto& cell = cells[position & mask];
        const auto sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (std::ptrdiff_t) sequence - (std::ptrdiff_t) position;

        if (difference == 0)
        {
            // A failed weak exchange, spurious or lost to another writer, reloads position and the
            // loop tries again.
            if (writePosition.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                cell.event = event;
                // The release store makes the event visible to the reader that sees position + 1.
                cell.sequence.store (position + 1, std::memory_order_release);
                return true;
            }
        }
        else if (difference < 0)
        {
            // The cell still holds an event from a lap earlier that the reader has not taken: the
            // queue is full.
            return false;
        }
        else
        {
            // Another writer took this position; start again from the current one.
            position = writePosition.load (std::memory_order_relaxed);
        }
    }
}

bool ParameterEventQueue::pop (Event& event) noexcept
{
    auto& cell = cells[readPosition & mask];

    // With 8 cells, a reader at position 3 needs sequence 4, which the writer at position 3
    // stored.
    if (cell.sequence.load (std::memory_order_acquire) != readPosition + 1)
        return false;

    event = cell.event;
    // readPosition + size frees the cell for the next lap: with 8 cells and reader at 3, sequence
    // 11 lets the writer at position 11 use it.
    cell.sequence.store (readPosition + mask + 1, std::memory_order_release);
    ++readPosition;
    return true;
}
