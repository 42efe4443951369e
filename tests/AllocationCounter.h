#pragma once

#include <juce_core/juce_core.h>

/**
    Counts the heap calls and the blocking lock calls that the calling thread makes while an
    AllocationCounter exists on it.

    The test program replaces the C allocator (malloc, calloc, realloc, free, the aligned forms),
    every form of operator new and delete, and the pthread mutex, rwlock, condition and semaphore
    waits. Each replacement forwards to the C library and counts the call only on a thread that has
    armed a counter, so the other threads (the message thread, the convolution loaders) go on as
    usual while the audio thread is watched.

    Create the counter on the thread to watch and read it there; counters do not nest.
*/
class AllocationCounter
{
public:
    /** Starts counting on the calling thread, from zero. */
    AllocationCounter() noexcept;

    /** Stops counting on the calling thread. */
    ~AllocationCounter();

    /** Calls to the allocator (freeing a null pointer excluded) since construction. */
    int getHeapCalls() const noexcept;

    /** Calls that lock a mutex or wait on a condition or semaphore since construction. */
    int getLockCalls() const noexcept;

    /** The function and the call stack of the first counted call, or an empty string. */
    juce::String describeFirstCall() const;

    /** False in builds whose sanitizer owns the allocator; nothing is counted there. */
    static bool isAvailable() noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE (AllocationCounter)
};
