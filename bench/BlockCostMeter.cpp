#include "BlockCostMeter.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numeric>

namespace
{
// Longer than the largest partition of either convolver, so that every block position of the
// cycle lands on the same place in it.
constexpr int cycleSamples = 16384;

double secondsOf (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double median (std::vector<double> values)
{
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    return *middle;
}

/** The costliest block position of the cycle, each position taken at its median over the cycles. */
double worstPosition (const std::vector<double>& blockSeconds, int blockSize)
{
    const auto positions = (size_t) (std::lcm (blockSize, cycleSamples) / blockSize);
    auto worst = 0.0;

    for (size_t position = 0; position < positions && position < blockSeconds.size(); ++position)
    {
        std::vector<double> samePosition;

        for (auto i = position; i < blockSeconds.size(); i += positions)
            samePosition.push_back (blockSeconds[i]);

        worst = std::max (worst, median (std::move (samePosition)));
    }

    return worst;
}
} // namespace

BlockCostMeter::BlockCostMeter (double sampleRateIn, int blockSizeIn)
    : sampleRate (sampleRateIn), blockSize (blockSizeIn), input (2, (int) sampleRateIn), block (2, blockSizeIn)
{
    // One second of noise, played in a loop: the convolvers' cost does not depend on the signal,
    // and noise keeps every value far from the denormal range.
    juce::Random random (1);

    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, random.nextFloat() - 0.5f);
}

void BlockCostMeter::fillNextBlock()
{
    for (int done = 0; done < blockSize;)
    {
        const auto count = juce::jmin (blockSize - done, input.getNumSamples() - position);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            block.copyFrom (ch, done, input, ch, position, count);

        done += count;
        position = (position + count) % input.getNumSamples();
    }
}

BlockCostMeter::Result
    BlockCostMeter::run (benchmark::State& state, double warmUpSeconds, const std::function<void (juce::AudioBuffer<float>&)>& processBlock)
{
    // Fills the caches and lets any crossfade from a previous response end.
    const auto warmUpBlocks = (int) std::ceil (warmUpSeconds * sampleRate / blockSize);

    for (int i = 0; i < warmUpBlocks; ++i)
    {
        fillNextBlock();
        processBlock (block);
    }

    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) state.max_iterations);

    const auto processStart = secondsOf (CLOCK_PROCESS_CPUTIME_ID);

    for (auto _ : state)
    {
        fillNextBlock();

        const auto blockStart = secondsOf (CLOCK_THREAD_CPUTIME_ID);
        processBlock (block);
        blockSeconds.push_back (secondsOf (CLOCK_THREAD_CPUTIME_ID) - blockStart);

        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto processSeconds = secondsOf (CLOCK_PROCESS_CPUTIME_ID) - processStart;
    const auto budget = blockSize / sampleRate;
    const auto audioSeconds = (double) state.iterations() * budget;

    Result result;
    result.rtFactor = processSeconds > 0.0 ? audioSeconds / processSeconds : 0.0;
    result.worstOverBudget = worstPosition (blockSeconds, blockSize) / budget;
    result.rawMaxOverBudget = blockSeconds.empty() ? 0.0 : *std::max_element (blockSeconds.begin(), blockSeconds.end()) / budget;

    state.counters["rt_factor"] = result.rtFactor;
    state.counters["worst_over_budget"] = result.worstOverBudget;
    state.counters["raw_max_over_budget"] = result.rawMaxOverBudget;
    return result;
}
