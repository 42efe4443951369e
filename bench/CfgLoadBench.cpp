// How long the message thread is busy loading an 8-input, 8-output ".cfg" matrix (64 paths) of
// 65536-sample responses: at the host's rate, and at 44.1 kHz on a 48 kHz host, where every path
// is resampled on load. The set names eight 8-channel files; each is read once.

#include "PallimoAudioProcessor.h"
#include "loading/CfgFileLoading.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;
constexpr int responseLength = 65536;

/** An 8x8 matrix in a folder of its own: input i reaches output j through channel j of file i. */
juce::File writeMatrix (const juce::File& folder, double fileRate)
{
    const auto tag = CfgFileLoading::rateTagFor (fileRate);
    const auto setFolder = folder.getChildFile (tag);
    setFolder.createDirectory();

    juce::StringArray delays;

    for (int p = 0; p < 64; ++p)
        delays.add ("0");

    juce::String text ("48000 8 8\n");
    text << delays.joinIntoString (" ") << "\n" << delays.joinIntoString (" ") << "\n";

    for (int i = 0; i < 8; ++i)
    {
        const auto name = "matrix" + juce::String (i) + "_" + tag + ".wav";
        BenchSupport::writeWav (setFolder.getChildFile (name), BenchSupport::decayingNoise (8, responseLength, 100 + i), fileRate);

        for (int j = 0; j < 8; ++j)
            text << name << "\n" << j << "\n" << i << "\n" << j << "\n";
    }

    const auto cfg = setFolder.getChildFile ("matrix_" + tag + ".cfg");
    cfg.replaceWithText (text);
    return cfg;
}

void loadMatrix (benchmark::State& state, const juce::File& cfg)
{
    PallimoAudioProcessor processor;
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (8);
    processor.setBusesLayout ({ { layout }, { layout } });
    processor.setRateAndBufferSizeDetails (hostRate, blockSize);
    processor.prepareToPlay (hostRate, blockSize);

    auto& engine = *processor.engines[0];

    for (auto _ : state)
    {
        // On the message thread the load runs inside the call.
        engine.setFile (cfg.getFullPathName());

        if (engine.getFilterSet().paths.size() != 64)
        {
            state.SkipWithError ("the matrix did not load");
            break;
        }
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
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velunda-cfg-bench", {}, false);
        folder.createDirectory();

        const auto atHostRate = writeMatrix (folder, hostRate);
        const auto resampled = writeMatrix (folder, 44100.0);

        benchmark::RegisterBenchmark ("CfgLoad/64_paths_65536_at_48000", [&] (benchmark::State& s) { loadMatrix (s, atHostRate); })
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime (3.0);
        benchmark::RegisterBenchmark ("CfgLoad/64_paths_65536_from_44100", [&] (benchmark::State& s) { loadMatrix (s, resampled); })
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime (3.0);

        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        folder.deleteRecursively();
    }

    return 0;
}
