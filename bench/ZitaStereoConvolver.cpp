#include "ZitaStereoConvolver.h"

#include <zita-convolver.h>

#include <sched.h>

#include <chrono>
#include <stdexcept>
#include <thread>

ZitaStereoConvolver::ZitaStereoConvolver (const juce::AudioBuffer<float>& filter, int blockSizeIn)
    : convproc (std::make_unique<Convproc>()), blockSize (blockSizeIn)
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

    // Ordinary scheduling: real-time priorities would only change who wins the CPU on a shared
    // machine, not how much CPU the work takes.
    if (convproc->start_process (0, SCHED_OTHER) != 0)
        throw std::runtime_error ("zita-convolver did not start");
}

ZitaStereoConvolver::~ZitaStereoConvolver()
{
    convproc->stop_process();

    // zita offers no blocking stop: its workers finish their cycle and then report through
    // check_stop, which is what its own clients poll.
    while (! convproc->check_stop())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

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
