#include "PartitionPlan.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
// Estimated costs in nanoseconds, from the partitioning sweep: an FFTW real transform of n points,
// with the copies around it, takes about transformCost * n * log2 (n), and a complex multiply-add
// about multiplyAddCost per bin.
constexpr double transformCost = 0.15;
constexpr double multiplyAddCost = 0.4;
constexpr double perCallCost = 150.0;

// The costliest block may exceed the average by this much, in the estimate, before a plan counts
// as uneven. The estimate leaves out the machine's own scatter, which measured up to half the
// average again even for uniform partitions.
constexpr double allowedWorstOverAverage = 1.6;

constexpr int largestPartitionSize = 32768;

double transform (int points)
{
    return transformCost * points * std::log2 ((double) points);
}

// One block of the head: one transform each way and one multiply-add per partition.
double headBlockCost (const PartitionPlan& plan)
{
    const auto size = plan.baseSize;
    return perCallCost + 2.0 * transform (2 * size) + plan.numHeadPartitions * multiplyAddCost * (size + 1);
}

double levelPeriodCost (const PartitionPlan::Level& level)
{
    return 2.0 * transform (2 * level.partitionSize) + level.numPartitions * multiplyAddCost * (level.partitionSize + 1);
}
} // namespace

int PartitionPlan::baseSizeFor (int maximumBlockSize)
{
    return juce::jlimit (16, 8192, juce::nextPowerOfTwo (juce::jmax (1, maximumBlockSize)));
}

PartitionPlan PartitionPlan::build (int responseLength, int base, int growth, int largestPartition)
{
    PartitionPlan plan;
    plan.baseSize = base;
    const auto length = juce::jmax (1, responseLength);

    auto size = juce::jmin (base * growth, largestPartition);

    // The head reaches as far as the first level needs to start.
    if (size <= base || length <= 2 * size - base)
    {
        plan.numHeadPartitions = (length + base - 1) / base;
        return plan;
    }

    plan.numHeadPartitions = (2 * size - base) / base;
    auto offset = plan.getHeadLength();

    for (;;)
    {
        const auto next = juce::jmin (size * growth, largestPartition);
        const auto remaining = length - offset;

        // The last level takes the rest; so does one that could not hand over to a larger one.
        if (next == size || remaining <= 2 * next - base - offset)
        {
            plan.levels.push_back ({ size, offset, (remaining + size - 1) / size });
            return plan;
        }

        const auto count = (2 * next - base - offset + size - 1) / size;
        plan.levels.push_back ({ size, offset, count });
        offset += count * size;
        size = next;
    }
}

double PartitionPlan::getCostPerSample() const
{
    auto cost = headBlockCost (*this) / baseSize;

    for (const auto& level : levels)
        cost += levelPeriodCost (level) / level.partitionSize;

    return cost;
}

double PartitionPlan::getWorstOverAverage() const
{
    const auto average = getCostPerSample() * baseSize;

    // A level's work is spread evenly over the blocks of its period, but a transform cannot be
    // split: a level whose transform costs more than its share of a block costs that much in the
    // block that completes its frame. Every level completes a frame in the same block, once per
    // period of the largest.
    auto worst = headBlockCost (*this);

    for (const auto& level : levels)
        worst += juce::jmax (levelPeriodCost (level) * baseSize / level.partitionSize, transform (2 * level.partitionSize));

    return worst / average;
}

double PartitionPlan::getTransformWeight (int partitionSize)
{
    return transform (2 * partitionSize) / (multiplyAddCost * (partitionSize + 1));
}

PartitionPlan PartitionPlan::choose (int responseLength, int maximumBlockSize)
{
    const auto base = baseSizeFor (maximumBlockSize);
    auto best = build (responseLength, base, 2, base);
    auto bestIsEven = true;

    for (const auto growth : { 2, 4 })
        for (auto largest = 2 * base; largest <= largestPartitionSize; largest *= 2)
        {
            const auto candidate = build (responseLength, base, growth, largest);
            const auto even = candidate.getWorstOverAverage() <= allowedWorstOverAverage;

            if ((even && ! bestIsEven) || (even == bestIsEven && candidate.getCostPerSample() < best.getCostPerSample()))
            {
                best = candidate;
                bestIsEven = even;
            }
        }

    return best;
}
