#pragma once

#include "FloatFft.h"
#include "PartitionPlan.h"
#include "SpectrumArray.h"
#include "SpreadLevel.h"

#include <memory>
#include <vector>

/**
    A zero-latency convolution of one channel with one response, partitioned as a PartitionPlan
    chooses: a head of base-size partitions convolved in every call, and levels of larger
    partitions whose work is spread evenly over the blocks of their period.

    Calls may bring any number of samples, changing from call to call. The head transforms the
    part of its current block that has arrived so far, so every output sample is ready in the call
    that brings its input.

    Built on the message thread (it allocates, and may throw std::bad_alloc); process() and reset()
    allocate nothing, take no lock and never wait.
*/
class PartitionedConvolver
{
public:
    /** A convolution partitioned as PartitionPlan::choose() finds best for these sizes. */
    PartitionedConvolver (const float* response, int responseLength, int maximumBlockSize);

    /** A convolution partitioned as given: the plan must cover the response. */
    PartitionedConvolver (const float* response, int responseLength, const PartitionPlan& plan);

    /** Convolves the samples in place. */
    void process (float* samples, int numSamples) noexcept;

    void reset() noexcept;

    const PartitionPlan& getPlan() const noexcept { return plan; }

private:
    const PartitionPlan plan;
    const int baseSize;

    FloatFft fft;
    SpectrumArray response, history, current, older, mixed;
    std::vector<std::unique_ptr<SpreadLevel>> levels;

    int position = 0; // samples of the current base block that have arrived
    int newest = 0; // the history slot of the latest complete block
    juce::int64 time = 0;

    void processPiece (float* samples, int numSamples) noexcept;
    void completeBlock() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartitionedConvolver)
};
