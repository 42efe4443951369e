// What the audio-processor player and the graph cost on top of the plug-ins they run: a chain of
// 20 LV2 gain stages (x42 balance, at unity) between Audio Input and Audio Output, driven through
// the player's device callback as the audio device drives it, against the same 20 plug-ins called
// one after the other on one buffer. Blocks of 64 and 512 samples at 48 kHz, stereo.

#include "formats/HostFormats.h"
#include "formats/InternalPluginFormat.h"

#include <benchmark/benchmark.h>

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
constexpr double sampleRate = 48000.0;
// Both benchmarks run this many stages, so the graph's chain and the plain loop do the same
// plug-in work.
constexpr int numGainStages = 20;
// Passed to the LV2 format as the plug-in's identifier to look up.
constexpr const char* gainUri = "http://gareus.org/oss/lv2/balance";

/** The device the player believes it plays on: two inputs, two outputs, the benchmark's block. */
class BenchDevice : public juce::AudioIODevice
{
public:
    // Reports a single sample rate and buffer size, so the player prepares the graph for exactly
    // the benchmark's block. Opening and starting do nothing, because the benchmark calls the
    // player's callback itself.
    explicit BenchDevice (int blockSize) : juce::AudioIODevice ("bench", "bench"), block (blockSize) {}

    juce::StringArray getOutputChannelNames() override { return { "1", "2" }; }
    juce::StringArray getInputChannelNames() override { return { "1", "2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { block }; }
    int getDefaultBufferSize() override { return block; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return block; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    // 3 sets bits 0 and 1, so both channels are active.
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    int block;
};

struct Formats
{
    Formats() { addHostFormats (manager); }

    // Throws with the format manager's error text when no instance can be made.
    std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description, int blockSize)
    {
        juce::String error;
        auto instance = manager.createPluginInstance (description, sampleRate, blockSize, error);

        if (instance == nullptr)
            throw std::runtime_error (error.toStdString());

        return instance;
    }

    // Searches only the LV2 format, throws if the plug-in is not found, and returns a copy of the
    // first description it finds.
    juce::PluginDescription gain()
    {
        juce::OwnedArray<juce::PluginDescription> found;

        for (auto* format : manager.getFormats())
            if (format->getName() == "LV2")
                format->findAllTypesForFile (found, gainUri);

        if (found.isEmpty())
            throw std::runtime_error ("x42 balance is not installed");

        return *found[0];
    }

    juce::AudioPluginFormatManager manager;
};

/** A block of stereo noise in, and room for a block out. */
struct Blocks
{
    // The fixed seed gives both benchmarks the same noise, with samples in [-0.5, 0.5).
    explicit Blocks (int blockSize) : input (2, blockSize), output (2, blockSize)
    {
        juce::Random random (7);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (ch, i, random.nextFloat() - 0.5f);
    }

    juce::AudioBuffer<float> input, output;
};

void setBudget (benchmark::State& state, int blockSize)
{
    // The value is the seconds of audio processed. kIsRate divides it by the measured time and
    // kInvert turns the result over, giving time spent per second of audio. For example, 48000
    // blocks of 64 samples make 64 seconds of audio; if they take 3.2 seconds, the counter reads
    // 0.05.
    state.counters["budget_fraction"] = benchmark::Counter ((double) state.iterations() * blockSize / sampleRate,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlayerWithGraph (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Formats formats;
    juce::AudioProcessorGraph graph;

    // The input and output nodes take their channels from the graph's layout, which the
    // connections need; the player sets the same layout again.
    graph.setPlayConfigDetails (2, 2, sampleRate, blockSize);

    const InternalPluginFormat internal;
    auto previous = graph.addNode (formats.create (internal.getDescriptions()[0], blockSize))->nodeID;
    const auto output = graph.addNode (formats.create (internal.getDescriptions()[1], blockSize))->nodeID;
    const auto gain = formats.gain();

    // Each stage reads both channels of the node before it, which puts the gain stages in series.
    for (int stage = 0; stage < numGainStages; ++stage)
    {
        const auto node = graph.addNode (formats.create (gain, blockSize))->nodeID;

        for (int ch = 0; ch < 2; ++ch)
            graph.addConnection ({ { previous, ch }, { node, ch } });

        previous = node;
    }

    for (int ch = 0; ch < 2; ++ch)
        graph.addConnection ({ { previous, ch }, { output, ch } });

    juce::AudioProcessorPlayer player;
    BenchDevice device (blockSize);
    player.setProcessor (&graph);
    // The player takes the rate, block size and channel counts from the device and prepares the
    // graph with them.
    player.audioDeviceAboutToStart (&device);

    Blocks blocks (blockSize);

    // The graph builds its render sequence on the message thread; until then it plays silence.
    const auto render = [&] {
        player.audioDeviceIOCallbackWithContext (blocks.input.getArrayOfReadPointers(), 2, blocks.output.getArrayOfWritePointers(), 2,
                                                 blockSize, {});
        // The chain is at unity gain, so once it is built the noise reaches the output and channel
        // 0 is no longer silent.
        return blocks.output.getMagnitude (0, blockSize) > 0.0f;
    };

    // Runs the message loop for up to 500 periods of 10 ms, about 5 seconds in all, so the graph
    // can build its render sequence.
    for (int attempt = 0; attempt < 500 && ! render(); ++attempt)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    if (! render())
        state.SkipWithError ("the graph plays nothing");

    for (auto _ : state)
    {
        // Every iteration feeds the same input block, as the device thread would call the player.
        player.audioDeviceIOCallbackWithContext (blocks.input.getArrayOfReadPointers(), 2, blocks.output.getArrayOfWritePointers(), 2,
                                                 blockSize, {});
        benchmark::DoNotOptimize (blocks.output.getReadPointer (0));
    }

    // The player is stopped and let go of the graph before the graph and player go out of scope.
    player.audioDeviceStopped();
    player.setProcessor (nullptr);
    setBudget (state, blockSize);
}

void BM_PluginsAlone (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Formats formats;
    const auto gain = formats.gain();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> stages;

    for (int stage = 0; stage < numGainStages; ++stage)
    {
        stages.push_back (formats.create (gain, blockSize));
        // Gives each plug-in by hand the same stereo layout and preparation that the graph and
        // player give it.
        stages.back()->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        stages.back()->prepareToPlay (sampleRate, blockSize);
    }

    Blocks blocks (blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            blocks.output.copyFrom (ch, 0, blocks.input, ch, 0, blockSize);

        for (auto& stage : stages)
        {
            // Cleared before each stage, so no stage receives events another stage left in the
            // buffer.
            midi.clear();
            stage->processBlock (blocks.output, midi);
        }

        benchmark::DoNotOptimize (blocks.output.getReadPointer (0));
    }

    for (auto& stage : stages)
        stage->releaseResources();

    setBudget (state, blockSize);
}
} // namespace

BENCHMARK (BM_PlayerWithGraph)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PluginsAlone)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // The framework stays initialised for the whole run; BM_PlayerWithGraph runs its message loop
    // while waiting.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
