// One mono PartitionedConvolver, as the plug-in runs one per path, over the partitionings that
// PartitionPlan::choose() weighs (levels growing by 2 or 4 up to each largest partition size), for
// each response length and block size: the figures behind its cost estimates. Each case also
// reports the plan's estimates, so that they can be set against the measured cost.
// "--audio_seconds=N" sets the audio per case (2 seconds by default).

#include "BlockCostMeter.h"
#include "convolution/PartitionedConvolver.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;

bool samePlan (const PartitionPlan& a, const PartitionPlan& b)
{
    if (a.baseSize != b.baseSize || a.numHeadPartitions != b.numHeadPartitions || a.levels.size() != b.levels.size())
        return false;

    for (size_t i = 0; i < a.levels.size(); ++i)
        if (a.levels[i].partitionSize != b.levels[i].partitionSize || a.levels[i].numPartitions != b.levels[i].numPartitions)
            return false;

    return true;
}

void runConvolver (benchmark::State& state, int length, int blockSize, const PartitionPlan& plan)
{
    const auto response = BenchSupport::decayingNoise (1, length, length);
    PartitionedConvolver convolver (response.getReadPointer (0), length, plan);

    BlockCostMeter meter (sampleRate, blockSize);
    const auto result =
        meter.run (state, 0.5, [&] (juce::AudioBuffer<float>& block) { convolver.process (block.getWritePointer (0), blockSize); });

    state.counters["rt_factor"] = result.rtFactor;
    state.counters["worst_over_avg"] = result.worstOverBudget * result.rtFactor;
    state.counters["est_ns_per_sample"] = plan.getCostPerSample();
    state.counters["est_worst_over_avg"] = plan.getWorstOverAverage();
    state.counters["chosen"] = samePlan (plan, PartitionPlan::choose (length, blockSize)) ? 1.0 : 0.0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto audioSeconds = BenchSupport::audioSecondsFrom (argc, argv, 2.0);
    benchmark::Initialize (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juce;

    for (const auto length : { 4096, 65536, 480000 })
        for (const auto blockSize : { 64, 256, 512 })
        {
            const auto base = PartitionPlan::baseSizeFor (blockSize);

            for (const auto growth : { 2, 4 })
                for (auto largest = base; largest <= 32768; largest *= 2)
                {
                    // Growth makes no difference to a uniform partitioning: it is measured once.
                    if (largest == base && growth != 2)
                        continue;

                    const auto plan = PartitionPlan::build (length, base, growth, largest);
                    const auto name = "Partitions/len:" + juce::String (length) + "/block:" + juce::String (blockSize)
                                      + "/growth:" + juce::String (growth) + "/largest:" + juce::String (largest);

                    benchmark::RegisterBenchmark (name.toRawUTF8(),
                                                  [=] (benchmark::State& state) { runConvolver (state, length, blockSize, plan); })
                        ->Iterations (juce::jmax (1, (int) std::ceil (audioSeconds * sampleRate / blockSize)))
                        ->MeasureProcessCPUTime()
                        ->Unit (benchmark::kMicrosecond);
                }
        }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
