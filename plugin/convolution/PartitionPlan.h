#pragma once

#include <vector>

/**
    How a response is cut into partitions for a zero-latency convolution: a head of partitions of
    the base size, convolved in every block, then levels of ever larger partitions.

    A level of partition size Q convolves whole input frames of Q samples. Its result for a frame
    is first heard Q samples after the frame has been read at the earliest, which leaves it a whole
    period of Q samples to do the work in; it does it in even shares in every base block. For
    that, a level starting at offset o needs o >= 2 Q - base.

    choose() weighs the transforms and multiply-adds of every candidate against each other with
    costs measured on this machine's FFTW (see bench/README.md) and takes the cheapest on average
    whose costliest block stays close to the average.
*/
struct PartitionPlan
{
    struct Level
    {
        int partitionSize;
        int offset; // the first sample of the response this level convolves
        int numPartitions;
    };

    int baseSize = 0;
    int numHeadPartitions = 0;
    std::vector<Level> levels;

    /** The samples the head covers: the whole response when there are no levels. */
    int getHeadLength() const noexcept { return baseSize * numHeadPartitions; }

    /** The estimated cost per sample, and of the costliest base block over the average one. */
    double getCostPerSample() const;
    double getWorstOverAverage() const;

    /** The plan for a response of the given length, processed in blocks of at most this size. */
    static PartitionPlan choose (int responseLength, int maximumBlockSize);

    /** A head, then levels growing by the given factor up to the largest partition size. */
    static PartitionPlan build (int responseLength, int baseSize, int growth, int largestPartition);

    /** What a level's transform costs, counted in its partitions' multiply-adds. */
    static double getTransformWeight (int partitionSize);

    /** The base block size for a largest host block: a power of two, at least 16, at most 8192. */
    static int baseSizeFor (int maximumBlockSize);
};
