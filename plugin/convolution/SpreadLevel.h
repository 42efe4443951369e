#pragma once

#include "FloatFft.h"
#include "SpectrumArray.h"

#include <vector>

/**
    One level of a partitioned convolution: the response's samples from an offset on, cut into
    partitions of one size, convolved with whole input frames of that size by overlap-save.

    The level is fed the input one base block at a time. Each frame's transform, multiply-adds
    and inverse transform are spread over the base blocks of the next frame, so that every block
    does an even share: the transform in the block that completes the frame, the inverse in the
    last one before the next frame completes. The result is written into a ring of output samples
    ahead of the time it is read, which the offset allows (at least 2 partition size - base).

    Built on the message thread; addBlock() and readOutput() allocate nothing.
*/
class SpreadLevel
{
public:
    SpreadLevel (const float* response, int responseLength, int offset, int partitionSize, int numPartitions, int baseSize);

    /** Takes the next base block of input and does this block's share of the work. */
    void addBlock (const float* block) noexcept;

    /** Adds this level's output for the given samples, starting at the given time, to the
        destination. The samples lie within one base block.
    */
    void addOutput (float* destination, juce::int64 time, int numSamples) const noexcept;

    void reset() noexcept;

private:
    const int partitionSize, offset, baseSize, blocksPerFrame;

    FloatFft fft;
    SpectrumArray response, history, sum;
    std::vector<float> ring;
    juce::int64 ringMask = 0;

    // For each block of a frame's period, the partitions whose multiply-adds it does.
    std::vector<int> firstPartitionOfBlock;

    int filled = 0;
    int blockInPeriod = 0;
    juce::int64 frame = -1; // the frame being worked on
    bool working = false;

    void multiplyAdd (int firstPartition, int endPartition) noexcept;
    void finishFrame() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpreadLevel)
};
