// The cost of the plug-in's whole processBlock against zita-convolver running the same stereo
// filters, at 48 kHz, for short, medium and long responses, small and large blocks, one slot or
// all six loaded. Every case runs a fixed length of audio, so the run takes the same time on
// every machine; "--audio_seconds=N" changes that length (3 seconds by default). Each case is
// run five times and the summary at the end gives the medians.

#include "BlockCostMeter.h"
#include "PallimoAudioProcessor.h"
#include "ZitaStereoConvolver.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double warmUpSeconds = 0.5;

struct Case
{
    int length;
    int blockSize;
    int slots;

    juce::String name() const
    {
        return "len:" + juce::String (length) + "/block:" + juce::String (blockSize) + "/slots:" + juce::String (slots);
    }
};

const std::vector<Case>& allCases()
{
    static const std::vector<Case> cases = [] {
        std::vector<Case> list;

        for (const auto length : { 4096, 65536, 480000 })
            for (const auto blockSize : { 64, 256, 512 })
                for (const auto slots : { 1, 6 })
                    list.push_back ({ length, blockSize, slots });

        return list;
    }();

    return cases;
}

/** Stereo noise whose envelope falls by 60 dB over the response, like a room's tail. */
juce::AudioBuffer<float> decayingNoise (int length, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, length);
    const auto decayPerSample = std::log (0.001) / length;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (decayPerSample * i));

    return buffer;
}

/** The filters, as buffers for zita and as WAV files for the plug-in, in a temporary folder. */
class Filters
{
public:
    Filters() : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velunda-bench", {}, false))
    {
        folder.createDirectory();

        for (const auto& c : allCases())
        {
            if (buffers.count (c.length) != 0)
                continue;

            buffers[c.length] = decayingNoise (c.length, c.length);
            write (c.length);
        }
    }

    ~Filters() { folder.deleteRecursively(); }

    const juce::AudioBuffer<float>& buffer (int length) const { return buffers.at (length); }
    juce::File file (int length) const { return folder.getChildFile ("filter-" + juce::String (length) + ".wav"); }

private:
    void write (int length)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file (length));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

        if (writer == nullptr)
            throw std::runtime_error ("cannot write the benchmark's filters");

        stream.release(); // the writer owns it now
        writer->writeFromAudioSampleBuffer (buffers.at (length), 0, length);
    }

    juce::File folder;
    std::map<int, juce::AudioBuffer<float>> buffers;

    JUCE_DECLARE_NON_COPYABLE (Filters)
};

constexpr int repetitions = 5;

/** Every repetition's figures for one case; the summary takes their medians. */
struct Measured
{
    std::vector<BlockCostMeter::Result> velunda, zita;
};

std::map<juce::String, Measured> measured;

int iterationsFor (const Case& c, double audioSeconds)
{
    return juce::jmax (1, (int) std::ceil (audioSeconds * sampleRate / c.blockSize));
}

void runVelunda (benchmark::State& state, const Filters& filters, const Case& c)
{
    PallimoAudioProcessor processor;
    processor.prepareToPlay (sampleRate, c.blockSize);

    // On the message thread the loads run at once, inside setFile.
    for (int slot = 0; slot < c.slots; ++slot)
        processor.engines[(size_t) slot]->setFile (filters.file (c.length).getFullPathName());

    for (int slot = 0; slot < c.slots; ++slot)
    {
        if (! processor.engines[(size_t) slot]->hasFilter() || processor.engines[(size_t) slot]->isLoading())
        {
            state.SkipWithError ("the filter did not load");
            return;
        }
    }

    juce::MidiBuffer midi;
    BlockCostMeter meter (sampleRate, c.blockSize);
    measured[c.name()].velunda.push_back (
        meter.run (state, warmUpSeconds, [&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); }));
}

void runZita (benchmark::State& state, const Filters& filters, const Case& c)
{
    std::vector<std::unique_ptr<ZitaStereoConvolver>> convolvers;

    try
    {
        for (int slot = 0; slot < c.slots; ++slot)
            convolvers.push_back (std::make_unique<ZitaStereoConvolver> (filters.buffer (c.length), c.blockSize));
    }
    catch (const std::runtime_error& e)
    {
        state.SkipWithError (e.what());
        return;
    }

    BlockCostMeter meter (sampleRate, c.blockSize);
    const auto result = meter.run (state, warmUpSeconds, [&] (juce::AudioBuffer<float>& block) {
        // Every slot convolves the same input; the first one's result is the one heard.
        for (size_t slot = 1; slot < convolvers.size(); ++slot)
            convolvers[slot]->processDiscardingOutput (block);

        convolvers.front()->process (block);
    });

    for (const auto& convolver : convolvers)
        if (convolver->hasBeenLate())
        {
            state.SkipWithError ("zita-convolver reported a late partition");
            return;
        }

    measured[c.name()].zita.push_back (result);
}

// Every case: the costliest block at most twice the average one, and the average cost at most
// zita's. These two also keep the costliest block within half the budget.
bool hasBudgetTarget (const Case& c)
{
    return (c.slots == 6 && c.length == 480000 && c.blockSize == 512) || (c.slots == 1 && c.blockSize == 64);
}

juce::String target (const Case& c)
{
    return juce::String ("worst <= 2 avg, cost <= zita") + (hasBudgetTarget (c) ? ", worst < 0.5" : "");
}

bool targetMet (const Case& c, double velundaWorst, double worstOverAverage, double costRatio)
{
    return worstOverAverage <= 2.0 && costRatio <= 1.0 && (! hasBudgetTarget (c) || velundaWorst < 0.5);
}

double medianOf (const std::vector<BlockCostMeter::Result>& results, double BlockCostMeter::Result::*field)
{
    std::vector<double> values;

    for (const auto& r : results)
        values.push_back (r.*field);

    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

void printSummary()
{
    std::printf ("\n%-32s %10s %10s %10s %10s %10s %10s  %-40s %s\n", "case", "V rt", "V worst", "V w/avg", "zita rt", "zita worst",
                 "V/zita", "target", "met");

    auto met = 0, total = 0;

    for (const auto& c : allCases())
    {
        const auto it = measured.find (c.name());

        if (it == measured.end() || it->second.velunda.empty() || it->second.zita.empty())
            continue;

        const auto& m = it->second;
        const auto velundaRt = medianOf (m.velunda, &BlockCostMeter::Result::rtFactor);
        const auto velundaWorst = medianOf (m.velunda, &BlockCostMeter::Result::worstOverBudget);
        const auto zitaRt = medianOf (m.zita, &BlockCostMeter::Result::rtFactor);
        const auto zitaWorst = medianOf (m.zita, &BlockCostMeter::Result::worstOverBudget);
        const auto costRatio = velundaRt > 0.0 ? zitaRt / velundaRt : 0.0;
        // The average block, as a fraction of the budget, is 1 / rt.
        const auto worstOverAverage = velundaWorst * velundaRt;
        const auto goal = target (c);
        juce::String verdict;

        if (goal.isNotEmpty())
        {
            const auto ok = targetMet (c, velundaWorst, worstOverAverage, costRatio);
            verdict = ok ? "yes" : "NO";
            met += ok ? 1 : 0;
            ++total;
        }

        std::printf ("%-32s %10.2f %10.3f %10.2f %10.2f %10.3f %10.2f  %-40s %s\n", c.name().toRawUTF8(), velundaRt, velundaWorst,
                     worstOverAverage, zitaRt, zitaWorst, costRatio, goal.toRawUTF8(), verdict.toRawUTF8());
    }

    std::printf ("\nMedians over the runs of each case (%d unless filtered).\n"
                 "rt: seconds of audio per second of process CPU time (all threads).\n"
                 "worst: the costliest block of the partitioning's cycle (each block position at its median over\n"
                 "       the cycles run) in the calling thread's CPU time, as a fraction of the block's budget.\n"
                 "V w/avg: the plug-in's costliest block over its average one.\n"
                 "V/zita: the plug-in's average cost over zita's.\n"
                 "targets met: %d of %d\n",
                 repetitions, met, total);
}
} // namespace

int main (int argc, char** argv)
{
    const BenchSupport::TemporaryHome home;

    const auto audioSeconds = BenchSupport::audioSecondsFrom (argc, argv, 3.0);
    benchmark::Initialize (&argc, argv);

    {
        // Loads run synchronously only on the message thread, which this thread becomes.
        const juce::ScopedJuceInitialiser_GUI juce;
        const Filters filters;

        // The plug-in's and zita's runs of a case alternate, so that a change in the machine's
        // load during the run weighs on both alike.
        for (const auto& c : allCases())
        {
            const auto iterations = iterationsFor (c, audioSeconds);

            for (int repetition = 1; repetition <= repetitions; ++repetition)
            {
                for (const auto& [engine, run] : { std::pair { "Velunda/", &runVelunda }, std::pair { "zita/", &runZita } })
                {
                    const auto name = engine + c.name() + "/rep:" + juce::String (repetition);

                    benchmark::RegisterBenchmark (name.toRawUTF8(),
                                                  [run = run, &filters, c] (benchmark::State& state) { run (state, filters, c); })
                        ->Iterations (iterations)
                        ->MeasureProcessCPUTime()
                        ->Unit (benchmark::kMicrosecond);
                }
            }
        }

        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        printSummary();
    }

    return 0;
}
