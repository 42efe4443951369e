#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** A bounded queue of parameter events that any number of threads may add to without locking,
    allocating or waiting (a plug-in reports its parameters from the audio thread too), and that one
    thread, the message thread, takes from.

    A full queue refuses the event; the caller counts what was refused.
*/
class ParameterEventQueue
{
public:
    enum class Type
    {
        valueChange,
        gestureStart,
        gestureEnd
    };

    struct Event
    {
        Type type = Type::valueChange;
        int parameterIndex = 0;
        float value = 0.0f;
    };

    /** Room for the given number of events, rounded up to a power of two. */
    explicit ParameterEventQueue (int capacity);

    /** Any thread: false when the queue is full. */
    bool push (const Event& event) noexcept;

    /** The one reading thread: false when there is no complete event to take. */
    bool pop (Event& event) noexcept;

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        Event event;
    };

    std::vector<Cell> cells;
    const size_t mask;
    std::atomic<size_t> writePosition { 0 };
    size_t readPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterEventQueue)
};
