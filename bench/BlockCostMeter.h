#pragma once

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/**
    Feeds one benchmark's blocks of stereo noise through a block processor and reports what a
    block costs against its real-time budget.

    - "rt_factor": seconds of audio processed per second of the process's CPU time. The process's
      clock counts every thread of the process, so work that a convolver hands to its own worker
      threads is counted as well as the caller's.
    - "worst_over_budget": the costliest block of the partitioning's cycle, as a fraction of the
      block's duration. A partitioned convolver's cost repeats every cycle of its largest
      partition, and each block's position in that cycle (up to 16384 samples) decides what work
      falls into it; the cost of a position is the median, over the cycles run, of the CPU time
      that the calling thread spent in it, and the worst is the costliest position. The median
      keeps every burst that the partitioning causes, which recurs every cycle, but drops one-off
      spikes such as the virtual CPU being descheduled by the hypervisor. The calling thread's
      own CPU clock is used, so that being preempted does not count as cost; a convolver's worker
      threads are not in it, since they run beside the caller.
    - "raw_max_over_budget": the largest CPU time of any single block, spikes included.
*/
class BlockCostMeter
{
public:
    struct Result
    {
        double rtFactor = 0.0;
        double worstOverBudget = 0.0;
        double rawMaxOverBudget = 0.0;
    };

    BlockCostMeter (double sampleRate, int blockSize);

    /** Runs the benchmark's iterations, one block each, after a warm-up of the given length. */
    Result run (benchmark::State& state, double warmUpSeconds, const std::function<void (juce::AudioBuffer<float>&)>& processBlock);

private:
    void fillNextBlock();

    const double sampleRate;
    const int blockSize;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> block;
    int position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlockCostMeter)
};
