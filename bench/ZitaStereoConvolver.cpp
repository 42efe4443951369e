#include "ZitaStereoConvolver.h"

#include <zita-convolver.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
/** A thread name that no other convolver of this process uses, within the 15 characters Linux keeps. */
std::string makeWorkerName()
{
    static std::atomic<unsigned> count { 0 };
    return "zita-" + std::to_string (++count);
}

/** Whether a thread of this process still carries that name. */
bool isThreadNamed (const std::string& name)
{
    std::error_code error;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task", error))
    {
        // A thread that ends while it is looked at has no name to read, and counts as gone.
        std::ifstream comm (task.path() / "comm");
        std::string line;

        if (std::getline (comm, line) && line == name)
            return true;
    }

    return false;
}

/** Waits until no thread of this process carries that name; false if one still does at the end. */
bool waitUntilNoThreadIsNamed (const std::string& name, std::chrono::milliseconds timeLimit)
{
    const auto end = std::chrono::steady_clock::now() + timeLimit;

    while (isThreadNamed (name))
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
} // namespace

ZitaStereoConvolver::ZitaStereoConvolver (const juce::AudioBuffer<float>& filter, int blockSizeIn)
    : convproc (std::make_unique<Convproc>()), workerName (makeWorkerName()), blockSize (blockSizeIn)
{
    const auto length = (uint32_t) filter.getNumSamples();
    const auto quantum = (uint32_t) blockSize;

    // Two of the four input-output pairs carry a filter: a density of one half.
    if (convproc->configure (2, 2, length, quantum, quantum, Convproc::MAXPART, 0.5f) != 0)
        throw std::runtime_error ("zita-convolver refused the configuration");

    for (uint32_t path = 0; path < 2; ++path)
    {
        const auto channel = juce::jmin ((int) path, filter.getNumChannels() - 1);

        // zita copies the data into its own partitions; it never writes to it.
        auto* data = const_cast<float*> (filter.getReadPointer (channel));

        if (convproc->impdata_create (path, path, 1, data, 0, (int32_t) length) != 0)
            throw std::runtime_error ("zita-convolver refused the impulse response");
    }

    // zita gives no handle on its worker threads. A new thread takes the name of the thread that
    // starts it, so they are started under this convolver's own name, by which the destructor
    // knows when they are gone.
    char callerName[16] {};
    pthread_getname_np (pthread_self(), callerName, sizeof (callerName));
    pthread_setname_np (pthread_self(), workerName.c_str());

    // Ordinary scheduling: real-time priorities would only change who wins the CPU on a shared
    // machine, not how much CPU the work takes.
    const auto started = convproc->start_process (0, SCHED_OTHER);
    pthread_setname_np (pthread_self(), callerName);

    if (started != 0)
        throw std::runtime_error ("zita-convolver did not start");
}

ZitaStereoConvolver::~ZitaStereoConvolver()
{
    convproc->stop_process();

    // zita offers no blocking stop: its workers finish their cycle and then report through
    // check_stop, which is what its own clients poll.
    while (! convproc->check_stop())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // A worker still writes to its level after it has reported itself idle, and cleanup() frees
    // the levels: it may run only once the workers have ended. A worker that had not yet begun
    // when the stop came never receives it and waits on its level for good; such a convolver is
    // left unfreed until the process ends, rather than freed under that thread.
    if (! waitUntilNoThreadIsNamed (workerName, std::chrono::seconds (5)))
    {
        convproc.release();
        return;
    }

    convproc->cleanup();
}

void ZitaStereoConvolver::feed (const juce::AudioBuffer<float>& block)
{
    jassert (block.getNumSamples() == blockSize && block.getNumChannels() >= 2);

    for (int path = 0; path < 2; ++path)
        juce::FloatVectorOperations::copy (convproc->inpdata ((uint32_t) path), block.getReadPointer (path), blockSize);

    if ((convproc->process (true) & Convproc::FL_LATE) != 0)
        late = true;
}

void ZitaStereoConvolver::process (juce::AudioBuffer<float>& block)
{
    feed (block);

    for (int path = 0; path < 2; ++path)
        juce::FloatVectorOperations::copy (block.getWritePointer (path), convproc->outdata ((uint32_t) path), blockSize);
}

void ZitaStereoConvolver::processDiscardingOutput (const juce::AudioBuffer<float>& block)
{
    feed (block);
}
