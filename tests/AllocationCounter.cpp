/*
 * Counts the heap and blocking-lock calls a thread makes while an AllocationCounter is alive on
 * it, so tests can check that code such as an audio callback allocates and locks nothing. Every C
 * allocator entry, every operator new and delete, and the blocking pthread and semaphore calls are
 * replaced by versions that record the call through noteCall and then forward to glibc's own entry
 * points or to the next definition found through dlsym. The state is all thread-local: the
 * constructor resets the counts, warms up backtrace() and arms the counting, and the destructor
 * disarms it. The first counted call keeps its name and stack, which describeFirstCall() turns
 * into readable text. Sanitizer builds replace nothing, and isAvailable() then returns false.
 */
#include "AllocationCounter.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// A sanitizer brings its own allocator and its own pthread interceptors; replacing them here would
// blind it, so such builds count nothing and the tests that need the counter skip.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VELUNDA_COUNT_CALLS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VELUNDA_COUNT_CALLS 0
#endif
#endif

#ifndef VELUNDA_COUNT_CALLS
#define VELUNDA_COUNT_CALLS 1
#endif

namespace
{
// The deepest stack kept for the first call; backtrace() drops frames beyond this.
constexpr int maxStackFrames = 48;

// Plain, constant-initialised thread-locals: reading them from inside malloc must neither allocate
// nor run an initialiser.
thread_local int armed = 0;
// Nonzero while the hook or describeFirstCall() is running, so that any allocation or lock they
// cause themselves is neither counted nor allowed to recurse back into noteCall.
thread_local int insideHook = 0;
thread_local int heapCalls = 0;
thread_local int lockCalls = 0;
// Points at a string literal, so keeping it needs no allocation; once set it stays until the next
// constructor on this thread.
thread_local const char* firstCall = nullptr;
thread_local void* firstStack[maxStackFrames];
thread_local int firstStackSize = 0;

enum class CallKind
{
    heap,
    lock
};

// Kept out of line, so that the first frame of the recorded stack is always this function.
__attribute__ ((noinline)) void noteCall (CallKind kind, const char* function) noexcept
{
    // Calls on a thread with no live counter, and calls made from inside the hook, pass through
    // uncounted.
    if (armed == 0 || insideHook != 0)
        return;

    ++insideHook;
    ++(kind == CallKind::heap ? heapCalls : lockCalls);

    // Only the earliest counted call is recorded, because that one usually names the code that is
    // at fault.
    if (firstCall == nullptr)
    {
        firstCall = function;
        // backtrace() may itself allocate or lock; insideHook, raised above, keeps those calls out
        // of the counts.
        firstStackSize = backtrace (firstStack, maxStackFrames);
    }

    --insideHook;
}

juce::String demangledFrame (const char* frame)
{
    // glibc writes "object(symbol+offset) [address]"; only the symbol is worth demangling.
    const juce::String text (frame);
    const auto open = text.indexOfChar ('(');
    // Searches for the '+' only after the '(' so that a '+' in the object's path does not count.
    const auto plus = text.indexOfChar (open, (juce::juce_wchar) '+');

    // Frames with no symbol between '(' and '+', such as "object(+0x12) [address]", come back
    // unchanged.
    if (open < 0 || plus <= open + 1)
        return text;

    const auto mangled = text.substring (open + 1, plus);
    auto status = 0;
    // __cxa_demangle returns a malloc'd buffer, which the unique_ptr frees; status is 0 only on
    // success.
    std::unique_ptr<char, decltype (&std::free)> demangled (abi::__cxa_demangle (mangled.toRawUTF8(), nullptr, nullptr, &status),
                                                            &std::free);

    if (status != 0 || demangled == nullptr)
        return text;

    // For example, "lib.so(_Z3foov+0x12) [0x400]" becomes "lib.so(foo()+0x12) [0x400]".
    return text.substring (0, open + 1) + juce::String (demangled.get()) + text.substring (plus);
}
} // namespace

AllocationCounter::AllocationCounter() noexcept
{
    // Each constructor discards the counts left by an earlier counter on the same thread.
    heapCalls = 0;
    lockCalls = 0;
    firstCall = nullptr;
    firstStackSize = 0;

    // backtrace() loads its unwinder on first use, which allocates: do that now, unarmed.
    void* warmUp[2];
    backtrace (warmUp, 2);

    // Armed last, so that neither the reset nor the warm-up is counted.
    armed = 1;
}

AllocationCounter::~AllocationCounter()
{
    // Only disarms: the counts and the first call stay readable, but only from this same thread.
    armed = 0;
}

int AllocationCounter::getHeapCalls() const noexcept
{
    return heapCalls;
}

int AllocationCounter::getLockCalls() const noexcept
{
    return lockCalls;
}

juce::String AllocationCounter::describeFirstCall() const
{
    if (firstCall == nullptr)
        return {};

    // The String and backtrace_symbols() allocate; raising insideHook keeps those allocations out
    // of the counts while the counter is still armed.
    ++insideHook;

    juce::String result;
    result << firstCall << " called from:\n";

    // backtrace_symbols() returns a single malloc'd block holding every string, which is freed at
    // once below; when it fails, only the header line is returned.
    if (auto* symbols = backtrace_symbols (firstStack, firstStackSize))
    {
        // Frame 0 is noteCall itself; the replaced function and its callers follow.
        for (int i = 1; i < firstStackSize; ++i)
            result << "    " << demangledFrame (symbols[i]) << "\n";

        std::free (symbols);
    }

    --insideHook;
    return result;
}

bool AllocationCounter::isAvailable() noexcept
{
    return VELUNDA_COUNT_CALLS != 0;
}

#if VELUNDA_COUNT_CALLS

//==============================================================================
// The C allocator, forwarded to glibc's own entry points.
extern "C"
{
    // glibc's internal names for its allocator: forwarding to them rather than to malloc and the
    // rest avoids landing in these replacements again.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);

    void* malloc (size_t size) noexcept
    {
        noteCall (CallKind::heap, "malloc");
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        noteCall (CallKind::heap, "calloc");
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size) noexcept
    {
        noteCall (CallKind::heap, "realloc");
        return __libc_realloc (pointer, size);
    }

    void* reallocarray (void* pointer, size_t count, size_t size) noexcept
    {
        noteCall (CallKind::heap, "reallocarray");

        // The byte count is formed and checked for overflow here, failing with ENOMEM and null as
        // reallocarray does, rather than passing a wrapped size on to realloc.
        size_t bytes = 0;

        if (__builtin_mul_overflow (count, size, &bytes))
        {
            errno = ENOMEM;
            return nullptr;
        }

        return __libc_realloc (pointer, bytes);
    }

    void free (void* pointer) noexcept
    {
        // free(nullptr) does nothing and is not counted.
        if (pointer != nullptr)
            noteCall (CallKind::heap, "free");

        __libc_free (pointer);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteCall (CallKind::heap, "posix_memalign");

        // The alignment must be a nonzero power of two and a multiple of sizeof (void*): on a
        // 64-bit target, 24 fails the power test and 4 the multiple test. The call has already
        // been counted, and *result is left untouched.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
            return EINVAL;

        auto* pointer = __libc_memalign (alignment, size);

        if (pointer == nullptr)
            return ENOMEM;

        *result = pointer;
        return 0;
    }

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteCall (CallKind::heap, "aligned_alloc");

        // aligned_alloc rejects only a zero or non-power-of-two alignment, reporting EINVAL
        // through errno.
        if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        {
            errno = EINVAL;
            return nullptr;
        }

        return __libc_memalign (alignment, size);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteCall (CallKind::heap, "memalign");
        return __libc_memalign (alignment, size);
    }

    void* valloc (size_t size) noexcept
    {
        noteCall (CallKind::heap, "valloc");
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size) noexcept
    {
        noteCall (CallKind::heap, "pvalloc");
        return __libc_pvalloc (size);
    }
} // extern "C"

//==============================================================================
// Every operator new and delete. The library's versions end in malloc anyway; replacing them
// makes the count independent of how the C++ runtime was built.
namespace
{
// A zero-byte request asks for one byte, so each new returns a distinct non-null pointer; on
// failure the new-handler is called and the allocation retried, and with no handler std::bad_alloc
// is thrown.
void* newOrThrow (std::size_t size, const char* function)
{
    noteCall (CallKind::heap, function);

    for (;;)
    {
        if (auto* pointer = __libc_malloc (size == 0 ? 1 : size))
            return pointer;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

// The same loop as newOrThrow, but through __libc_memalign so the block meets the requested
// alignment.
void* alignedNewOrThrow (std::size_t size, std::align_val_t alignment, const char* function)
{
    noteCall (CallKind::heap, function);

    for (;;)
    {
        if (auto* pointer = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
            return pointer;

        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

// Deleting null is not counted; the size and alignment that some overloads take are not needed,
// since __libc_free releases both plain and memalign'd blocks.
void deleteNow (void* pointer, const char* function) noexcept
{
    if (pointer != nullptr)
        noteCall (CallKind::heap, function);

    __libc_free (pointer);
}
} // namespace

void* operator new (std::size_t size)
{
    return newOrThrow (size, "operator new");
}
void* operator new[] (std::size_t size)
{
    return newOrThrow (size, "operator new[]");
}

// The nothrow forms run the throwing path and turn any exception, from the allocation or from a
// new-handler, into a null result.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return newOrThrow (size, "operator new (nothrow)");
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return newOrThrow (size, "operator new[] (nothrow)");
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow (size, alignment, "operator new (aligned)");
}
void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return alignedNewOrThrow (size, alignment, "operator new[] (aligned)");
}

void* operator new (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return alignedNewOrThrow (size, alignment, "operator new (aligned, nothrow)");
    }
    catch (...)
    {
        return nullptr;
    }
}

void* operator new[] (std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try
    {
        return alignedNewOrThrow (size, alignment, "operator new[] (aligned, nothrow)");
    }
    catch (...)
    {
        return nullptr;
    }
}

// Each delete overload only passes its own name on, so the first-call report shows which form was
// used.
void operator delete (void* pointer) noexcept
{
    deleteNow (pointer, "operator delete");
}
void operator delete[] (void* pointer) noexcept
{
    deleteNow (pointer, "operator delete[]");
}
void operator delete (void* pointer, std::size_t) noexcept
{
    deleteNow (pointer, "operator delete (sized)");
}
void operator delete[] (void* pointer, std::size_t) noexcept
{
    deleteNow (pointer, "operator delete[] (sized)");
}
void operator delete (void* pointer, const std::nothrow_t&) noexcept
{
    deleteNow (pointer, "operator delete (nothrow)");
}
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept
{
    deleteNow (pointer, "operator delete[] (nothrow)");
}
void operator delete (void* pointer, std::align_val_t) noexcept
{
    deleteNow (pointer, "operator delete (aligned)");
}
void operator delete[] (void* pointer, std::align_val_t) noexcept
{
    deleteNow (pointer, "operator delete[] (aligned)");
}
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept
{
    deleteNow (pointer, "operator delete (sized, aligned)");
}
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept
{
    deleteNow (pointer, "operator delete[] (sized, aligned)");
}
void operator delete (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    deleteNow (pointer, "operator delete (aligned, nothrow)");
}
void operator delete[] (void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    deleteNow (pointer, "operator delete[] (aligned, nothrow)");
}

//==============================================================================
// The blocking pthread calls, forwarded to the C library's versions. A try-lock counts too: it
// does not wait, but it is still a lock that the audio thread should not need.
namespace
{
// A constant-initialised cache: resolving must not take the very locks it forwards.
template <typename Function>
Function nextDefinition (std::atomic<Function>& cache, const char* name) noexcept
{
    // dlsym with RTLD_NEXT finds the definition that comes after this one in lookup order,
    // normally the C library's; it is looked up once and kept in the caller's cache.
    auto function = cache.load (std::memory_order_acquire);

    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }

    return function;
}
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    // A static atomic that starts as null needs no guarded initialisation, which would itself take
    // a lock on first use.
    static std::atomic<int (*) (pthread_mutex_t*)> next { nullptr };
    // The call is counted before it is forwarded, so it counts whether the lock is then taken at
    // once, waits, or fails.
    noteCall (CallKind::lock, "pthread_mutex_lock");
    return nextDefinition (next, "pthread_mutex_lock") (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    static std::atomic<int (*) (pthread_mutex_t*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_mutex_trylock");
    return nextDefinition (next, "pthread_mutex_trylock") (mutex);
}

extern "C" int pthread_mutex_timedlock (pthread_mutex_t* mutex, const struct timespec* timeout) noexcept
{
    static std::atomic<int (*) (pthread_mutex_t*, const struct timespec*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_mutex_timedlock");
    return nextDefinition (next, "pthread_mutex_timedlock") (mutex, timeout);
}

extern "C" int pthread_rwlock_rdlock (pthread_rwlock_t* lock) noexcept
{
    static std::atomic<int (*) (pthread_rwlock_t*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_rwlock_rdlock");
    return nextDefinition (next, "pthread_rwlock_rdlock") (lock);
}

extern "C" int pthread_rwlock_wrlock (pthread_rwlock_t* lock) noexcept
{
    static std::atomic<int (*) (pthread_rwlock_t*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_rwlock_wrlock");
    return nextDefinition (next, "pthread_rwlock_wrlock") (lock);
}

// Waiting on a condition variable counts as a lock call: it blocks and relocks the mutex.
extern "C" int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    static std::atomic<int (*) (pthread_cond_t*, pthread_mutex_t*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_cond_wait");
    return nextDefinition (next, "pthread_cond_wait") (condition, mutex);
}

extern "C" int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* timeout)
{
    static std::atomic<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_cond_timedwait");
    return nextDefinition (next, "pthread_cond_timedwait") (condition, mutex, timeout);
}

extern "C" int pthread_mutex_clocklock (pthread_mutex_t* mutex, clockid_t clock, const struct timespec* timeout) noexcept
{
    static std::atomic<int (*) (pthread_mutex_t*, clockid_t, const struct timespec*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_mutex_clocklock");
    return nextDefinition (next, "pthread_mutex_clocklock") (mutex, clock, timeout);
}

extern "C" int pthread_cond_clockwait (pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* timeout)
{
    static std::atomic<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*)> next { nullptr };
    noteCall (CallKind::lock, "pthread_cond_clockwait");
    return nextDefinition (next, "pthread_cond_clockwait") (condition, mutex, clock, timeout);
}

// Semaphore waits block as a lock does, so they are counted as lock calls too.
extern "C" int sem_wait (sem_t* semaphore)
{
    static std::atomic<int (*) (sem_t*)> next { nullptr };
    noteCall (CallKind::lock, "sem_wait");
    return nextDefinition (next, "sem_wait") (semaphore);
}

extern "C" int sem_timedwait (sem_t* semaphore, const struct timespec* timeout)
{
    static std::atomic<int (*) (sem_t*, const struct timespec*)> next { nullptr };
    noteCall (CallKind::lock, "sem_timedwait");
    return nextDefinition (next, "sem_timedwait") (semaphore, timeout);
}

#endif
