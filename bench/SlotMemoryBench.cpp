// What six slots of a 10 s stereo response cost to hold and to load: the resident memory they add
// to the process, against the filter data itself (6 slots x 2 channels x 480000 float samples,
// 23.04 MB), and the time from the first setFile to the sixth slot installed, on the message
// thread of a 48 kHz host with blocks of 512. Each repetition uses a fresh processor.

#include "PallimoAudioProcessor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <malloc.h>
#include <unistd.h>

#include <fstream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = 480000;
constexpr int numSlots = 6;

double residentMegabytes()
{
    // What the allocator has freed but kept counts for nobody: it is handed back first.
    malloc_trim (0);

    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1.0e6;
}

void loadSixSlots (benchmark::State& state, const juce::File& filter)
{
    const auto filterMegabytes = numSlots * 2.0 * length * sizeof (float) / 1.0e6;

    for (auto _ : state)
    {
        auto processor = std::make_unique<PallimoAudioProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
        const auto before = residentMegabytes();

        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (auto& engine : processor->engines)
            engine->setFile (filter.getFullPathName());

        const auto loadMs = juce::Time::getMillisecondCounterHiRes() - start;

        for (auto& engine : processor->engines)
            if (! engine->hasFilter())
                state.SkipWithError ("the filter did not load");

        // Every slot convolves a block, so that the memory its first blocks touch counts too.
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;

        for (int i = 0; i < 2 * length / blockSize; ++i)
        {
            block.clear();
            processor->processBlock (block, midi);
        }

        const auto added = residentMegabytes() - before;
        state.counters["load_ms"] = loadMs;
        state.counters["resident_MB"] = added;
        state.counters["filter_MB"] = filterMegabytes;
        state.counters["resident_over_filter"] = added / filterMegabytes;

        processor.reset();
    }
}
} // namespace

int main (int argc, char** argv)
{
    const BenchSupport::TemporaryHome home;
    benchmark::Initialize (&argc, argv);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velunda-memory", {}, false);
        folder.createDirectory();
        const auto filter = folder.getChildFile ("reverb.wav");
        BenchSupport::writeWav (filter, BenchSupport::decayingNoise (2, length, 1), sampleRate);

        benchmark::RegisterBenchmark ("SixSlots/480000_stereo_at_48000", [&] (benchmark::State& s) { loadSixSlots (s, filter); })
            ->Iterations (1)
            ->Repetitions (3)
            ->Unit (benchmark::kMillisecond);

        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        folder.deleteRecursively();
    }

    return 0;
}
