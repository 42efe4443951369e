// How long a host waits for a restored state to be playing: the time from setStateInformation to
// the last slot's filter installed, for six slots of 65536-sample stereo WAV filters and for a
// 64-path 8x8 ".cfg" set (at the host's rate, and at another rate so that it is resampled).
// The restore is posted to the message thread, which this thread becomes; each iteration times
// the whole of it, including the wait for the message loop to run it.

#include "PallimoAudioProcessor.h"
#include "loading/CfgFileLoading.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;

/** The filter files, written once for the whole run. */
struct Filters
{
    Filters()
    {
        folder.createDirectory();

        for (int n = 0; n < PallimoAudioProcessor::numSlots; ++n)
        {
            wavs.add (folder.getChildFile ("slot" + juce::String (n) + ".wav"));
            BenchSupport::writeWav (wavs.getReference (n), BenchSupport::decayingNoise (2, 65536, n), hostRate);
        }

        // Each set in a folder of its own, so that the 44.1 kHz one has no sibling at the host's rate.
        for (const auto rate : { 48000.0, 44100.0 })
        {
            const auto tag = CfgFileLoading::rateTagFor (rate);
            const auto setFolder = folder.getChildFile (tag);
            setFolder.createDirectory();
            juce::String text ("48000 8 8\n");
            juce::StringArray delays;

            for (int p = 0; p < 64; ++p)
                delays.add ("0");

            text << delays.joinIntoString (" ") << "\n" << delays.joinIntoString (" ") << "\n";

            // Input i to output j through channel j of file i.
            for (int i = 0; i < 8; ++i)
            {
                const auto name = "matrix" + juce::String (i) + "_" + tag + ".wav";
                BenchSupport::writeWav (setFolder.getChildFile (name), BenchSupport::decayingNoise (8, 8192, 100 + i), rate);

                for (int j = 0; j < 8; ++j)
                    text << name << "\n" << j << "\n" << i << "\n" << j << "\n";
            }

            const auto cfg = setFolder.getChildFile ("matrix_" + tag + ".cfg");
            cfg.replaceWithText (text);
            cfgs.add (cfg);
        }
    }

    ~Filters() { folder.deleteRecursively(); }

    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velunda-state-bench", {}, false);
    juce::Array<juce::File> wavs, cfgs;
};

/** Counts installed filters, remembering when the last one arrived. */
struct InstallClock : public ConvolutionEngine::Listener
{
    void filterLoaded (const IRSet&) override
    {
        ++installed;
        last = std::chrono::steady_clock::now();
    }

    void filterLoadFailed (const juce::String& message) override { failure = message; }
    void filterCleared (int) override {}

    int installed = 0;
    std::chrono::steady_clock::time_point last;
    juce::String failure;
};

juce::MemoryBlock stateWithFiles (PallimoAudioProcessor& processor, const juce::Array<juce::File>& files)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());
    auto engines = state.getChildWithName ("Engines");

    for (int n = 0; n < files.size(); ++n)
        engines.getChild (n).setProperty ("LoadedFile", files[n].getFullPathName(), nullptr);

    juce::MemoryOutputStream out;
    state.writeToStream (out);
    return out.getMemoryBlock();
}

void restore (benchmark::State& state, const juce::Array<juce::File>& files, int channels)
{
    PallimoAudioProcessor processor;
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    processor.setBusesLayout ({ { layout }, { layout } });
    processor.setRateAndBufferSizeDetails (hostRate, blockSize);
    processor.prepareToPlay (hostRate, blockSize);

    InstallClock clock;

    for (auto& engine : processor.engines)
        engine->addListener (&clock);

    const auto blob = stateWithFiles (processor, files);

    for (auto _ : state)
    {
        clock.installed = 0;
        const auto start = std::chrono::steady_clock::now();
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        while (clock.installed < files.size() && clock.failure.isEmpty())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        if (clock.failure.isNotEmpty())
        {
            state.SkipWithError (clock.failure.toRawUTF8());
            break;
        }

        state.SetIterationTime (std::chrono::duration<double> (clock.last - start).count());
    }

    for (auto& engine : processor.engines)
        engine->removeListener (&clock);
}
} // namespace

int main (int argc, char** argv)
{
    const BenchSupport::TemporaryHome home;

    benchmark::Initialize (&argc, argv);

    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const Filters filters;

        benchmark::RegisterBenchmark ("StateRestore/six_stereo_wav_65536", [&] (benchmark::State& s) { restore (s, filters.wavs, 2); })
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond)
            ->MinTime (2.0);

        benchmark::RegisterBenchmark ("StateRestore/cfg_64_paths_8192_at_host_rate",
                                      [&] (benchmark::State& s) { restore (s, { filters.cfgs[0] }, 8); })
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond)
            ->MinTime (2.0);

        benchmark::RegisterBenchmark ("StateRestore/cfg_64_paths_8192_resampled_from_44100",
                                      [&] (benchmark::State& s) { restore (s, { filters.cfgs[1] }, 8); })
            ->UseManualTime()
            ->Unit (benchmark::kMillisecond)
            ->MinTime (2.0);

        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    return 0;
}
