#include "HeadSizeChoice.h"
#include "PallimoAudioProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace testing_support;

namespace
{
constexpr double hostRate = 48000.0;

/** Records every call an engine makes to its listeners, for as long as it lives. */
class ListenerLog : public ConvolutionEngine::Listener
{
public:
    explicit ListenerLog (ConvolutionEngine& e) : engine (e) { engine.addListener (this); }
    ~ListenerLog() override { engine.removeListener (this); }

    void filterLoaded (const IRSet& set) override
    {
        ++loaded;
        loadedPaths.add (set.path);
    }

    void filterLoadFailed (const juce::String& message) override { failures.add (message); }
    void filterCleared (int bankIndex) override { cleared.add (bankIndex); }

    ConvolutionEngine& engine;
    int loaded = 0;
    juce::StringArray loadedPaths;
    juce::StringArray failures;
    juce::Array<int> cleared;
};

/** Feeds the input through the engine in blocks whose sizes cycle through the list, and returns
    what the engine put out, one channel per channel of its output buffer.
*/
juce::AudioBuffer<float>
    runEngine (ConvolutionEngine& engine, juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes, bool dry)
{
    juce::AudioBuffer<float> result (engine.getOutputBuffer().getNumChannels(), input.getNumSamples());
    result.clear();

    const juce::dsp::AudioBlock<float> whole (input);
    size_t next = 0;

    for (int start = 0; start < input.getNumSamples();)
    {
        const auto n = juce::jmin (blockSizes[next++ % blockSizes.size()], input.getNumSamples() - start);
        engine.process (whole.getSubBlock ((size_t) start, (size_t) n), dry);

        for (int ch = 0; ch < result.getNumChannels(); ++ch)
            result.copyFrom (ch, start, engine.getOutputBuffer(), ch, 0, n);

        start += n;
    }

    return result;
}

/** A quiet random response with one clear peak; its energy stays below 1/64, so its auto-gain is 0 dB. */
juce::AudioBuffer<float> peakedResponse (int channels, int length, int peakIndex, juce::int64 seed)
{
    auto ir = noise (channels, length, seed);
    ir.applyGain (0.003f);

    for (int ch = 0; ch < channels; ++ch)
        ir.setSample (ch, peakIndex, 0.1f);

    return ir;
}

/** Prepares the processor as a host does: the rate and block size first, then prepare-to-play. */
void prepareHost (PallimoAudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

juce::String load (PallimoAudioProcessor& processor, int slot, const juce::File& wav)
{
    processor.engines[(size_t) slot]->setFile (wav.getFullPathName());
    return processor.engines[(size_t) slot]->getLoadedFile();
}

void setParameter (PallimoAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.parameters.getParameter (id));
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Delay lines move samples unchanged, so a plain delay is compared exactly; a path through a
    convolution is allowed its rounding.
*/
void expectDelayedCopy (const juce::AudioBuffer<float>& out,
                        int outChannel,
                        const juce::AudioBuffer<float>& in,
                        int inChannel,
                        int delay,
                        float gain = 1.0f,
                        float tolerance = 0.0f)
{
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto expected = i >= delay ? gain * in.getSample (inChannel, i - delay) : 0.0f;
        ASSERT_NEAR (out.getSample (outChannel, i), expected, tolerance) << "channel " << outChannel << ", sample " << i;
    }
}

void expectSilent (const juce::AudioBuffer<float>& out, int channel)
{
    EXPECT_EQ (out.getMagnitude (channel, 0, out.getNumSamples()), 0.0f) << "channel " << channel;
}

int indexOfLargest (const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* data = buffer.getReadPointer (channel);
    const auto* end = data + buffer.getNumSamples();
    return (int) (std::max_element (data, end, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - data);
}

//==============================================================================
struct ConvolutionCase
{
    int blockSize;
    bool nonUniform; // long enough that the engine splits the response into a head and a tail
};

void PrintTo (const ConvolutionCase& c, std::ostream* os)
{
    *os << "block " << c.blockSize << (c.nonUniform ? ", non-uniform" : ", uniform");
}

/** A response length for which the engine chooses a non-uniform partition at this block size,
    with room for a few tail partitions; or a short one that it convolves uniformly.
*/
int responseLengthFor (const ConvolutionCase& c)
{
    if (! c.nonUniform)
        return 300;

    auto length = 1000;

    while (chooseHeadSize (length, c.blockSize) == 0 && length < (1 << 20))
        length += length / 4;

    return length + 2 * chooseHeadSize (length, c.blockSize) + 77;
}

double convolveDirectAt (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& response, int channel, int n)
{
    const auto* x = input.getReadPointer (channel);
    const auto* h = response.getReadPointer (channel);
    auto sum = 0.0;

    for (int k = 0, last = juce::jmin (n, response.getNumSamples() - 1); k <= last; ++k)
        sum += (double) h[k] * (double) x[n - k];

    return sum;
}

class EngineConvolution : public ::testing::TestWithParam<ConvolutionCase>
{
};

TEST_P (EngineConvolution, MatchesExactConvolutionPerChannel)
{
    const auto c = GetParam();
    const auto length = responseLengthFor (c);
    ASSERT_EQ (chooseHeadSize (length, c.blockSize) > 0, c.nonUniform) << length;

    auto response = noise (2, length, length);
    response.applyGain (1.0f / std::sqrt ((float) length));
    const auto input = noise (2, length + 3000, 7);

    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, response, hostRate);

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, c.blockSize);
    ASSERT_EQ (load (processor, 0, wav), wav.getFullPathName());

    // Hosts send short blocks too: full ones, then a third of one, a single sample, and so on.
    const std::vector<int> blocks { c.blockSize, c.blockSize, juce::jmax (1, c.blockSize / 3), c.blockSize, 1, c.blockSize - 1 };
    auto in = input;
    const auto out = runEngine (*processor.engines[0], in, blocks, false);

    // The exact sums of a long response are costly: check its first blocks whole, then a spread
    // of samples dense enough that every block has several.
    const auto checkEvery = c.nonUniform ? juce::jmin (11, c.blockSize / 4) : 1;

    for (int ch = 0; ch < 2; ++ch)
    {
        double worst = 0.0;
        int worstIndex = 0;

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            if (i >= 4 * c.blockSize && i % checkEvery != 0)
                continue;

            const auto error = std::abs ((double) out.getSample (ch, i) - convolveDirectAt (input, response, ch, i));

            if (error > worst)
            {
                worst = error;
                worstIndex = i;
            }
        }

        // The output's level is about 0.3; float FFT rounding leaves errors of a few 1e-7.
        EXPECT_LT (worst, 5e-6) << "channel " << ch << ", worst at sample " << worstIndex << " of a response of " << length;
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes,
                          EngineConvolution,
                          ::testing::Values (ConvolutionCase { 64, false },
                                             ConvolutionCase { 256, false },
                                             ConvolutionCase { 512, false },
                                             ConvolutionCase { 1000, false },
                                             ConvolutionCase { 64, true },
                                             ConvolutionCase { 256, true },
                                             ConvolutionCase { 512, true },
                                             ConvolutionCase { 1000, true }),
                          [] (const auto& info) {
                              return "block" + std::to_string (info.param.blockSize) + (info.param.nonUniform ? "_nonUniform" : "_uniform");
                          });

//==============================================================================
TEST (EngineAlignment, EverySlotIsDelayedToTheLongestLatency)
{
    TemporaryFolder folder;
    const auto ir0 = peakedResponse (2, 400, 100, 11);
    const auto ir1 = peakedResponse (2, 400, 300, 12);
    writeWav (folder.file ("fast.wav"), ir0, hostRate);
    writeWav (folder.file ("slow.wav"), ir1, hostRate);

    const auto input = noise (2, 4096, 5);

    struct Case
    {
        int selected;
        int extraDelay;
        const juce::AudioBuffer<float>* response;
    };

    for (const auto& c : { Case { 0, 200, &ir0 }, Case { 1, 0, &ir1 } })
    {
        SCOPED_TRACE ("selected slot " + std::to_string (c.selected));

        PallimoAudioProcessor processor;
        prepareHost (processor, hostRate, 256);
        load (processor, 0, folder.file ("fast.wav"));
        load (processor, 1, folder.file ("slow.wav"));
        setParameter (processor, filterIndexID, (float) c.selected);

        EXPECT_EQ (processor.getLatencySamples(), 300);
        EXPECT_EQ (processor.engines[0]->getLatency(), 100.0f);
        EXPECT_EQ (processor.engines[1]->getLatency(), 300.0f);
        EXPECT_EQ (processor.engines[0]->getAlignmentDelay(), 200.0f);
        EXPECT_EQ (processor.engines[1]->getAlignmentDelay(), 0.0f);

        for (int slot = 2; slot < PallimoAudioProcessor::numSlots; ++slot)
            EXPECT_EQ (processor.engines[(size_t) slot]->getAlignmentDelay(), 300.0f) << slot;

        ASSERT_EQ (processor.engines[(size_t) c.selected]->getAutoGainDb(), 0.0f);

        // Capture the unselected slot's own output as well: it gives its aligned dry signal.
        const auto other = 1 - c.selected;
        juce::AudioBuffer<float> io (input);
        juce::AudioBuffer<float> otherOut (2, input.getNumSamples());
        juce::MidiBuffer midi;

        for (int start = 0; start < io.getNumSamples(); start += 256)
        {
            juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), 2, start, 256);
            processor.processBlock (block, midi);

            for (int ch = 0; ch < 2; ++ch)
                otherOut.copyFrom (ch, start, processor.engines[(size_t) other]->getOutputBuffer(), ch, 0, 256);
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = convolveDirect (input, ch, *c.response, ch);

            // An auto-gain of 0 dB gives the make-up factor 2.
            for (int i = 0; i < io.getNumSamples(); ++i)
            {
                const auto wanted = i >= c.extraDelay ? 2.0 * expected[(size_t) (i - c.extraDelay)] : 0.0;
                ASSERT_NEAR (io.getSample (ch, i), wanted, 1e-5) << "channel " << ch << ", sample " << i;
            }

            expectDelayedCopy (otherOut, ch, input, ch, 300);
        }
    }
}

//==============================================================================
struct Peak
{
    int channel;
    int index;
    float value;
};

struct LatencyCase
{
    const char* name;
    std::vector<Peak> peaks;
    float expectedLatency;
};

TEST (EngineLatency, IsTheIndexOfTheFirstLargestSample)
{
    const LatencyCase cases[] = {
        { "one peak", { { 0, 300, 0.5f } }, 300.0f },
        { "equal peaks in two paths: the earlier path wins", { { 0, 50, 0.5f }, { 1, 10, 0.5f } }, 50.0f },
        { "equal peaks in one path: the earlier sample wins", { { 0, 80, 0.5f }, { 0, 20, 0.5f } }, 20.0f },
        { "a later path with a larger peak wins", { { 0, 50, 0.5f }, { 1, 10, 0.6f } }, 10.0f },
        { "magnitude counts, not sign", { { 0, 10, 0.5f }, { 1, 200, -0.7f } }, 200.0f },
        { "a negative peak equal to a positive one loses to the earlier", { { 0, 40, -0.5f }, { 1, 5, 0.5f } }, 40.0f },
        { "all zero", {}, 0.0f },
    };

    TemporaryFolder folder;
    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 512);

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> ir (2, 500);
        ir.clear();

        for (const auto& peak : c.peaks)
            ir.setSample (peak.channel, peak.index, peak.value);

        const auto wav = folder.file (juce::String (&c - cases) + ".wav");
        writeWav (wav, ir, hostRate);
        load (processor, 0, wav);

        ASSERT_EQ (processor.engines[0]->getLoadedFile(), wav.getFullPathName()) << c.name;
        EXPECT_EQ (processor.engines[0]->getLatency(), c.expectedLatency) << c.name;
        EXPECT_EQ (processor.getLatencySamples(), (int) c.expectedLatency) << c.name;
    }
}

TEST (EngineLatency, AResponseAtAnotherRateIsCountedInTheHostsSamples)
{
    struct Case
    {
        double fileRate;
        int peakIndex;
        int expectedLatency;
    };

    // The convolution runs at the host's rate and stretches the response to it.
    const Case cases[] = { { 96000.0, 1920, 960 }, { 24000.0, 300, 600 }, { 44100.0, 441, 480 }, { hostRate, 300, 300 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("file at " + juce::String (c.fileRate));
        TemporaryFolder folder;
        const auto wav = folder.file ("ir.wav");
        writeWav (wav, impulse (c.peakIndex + 500, c.peakIndex, 0.5f), c.fileRate);

        PallimoAudioProcessor processor;
        prepareHost (processor, hostRate, 512);
        auto& engine = *processor.engines[0];
        engine.setFile (wav.getFullPathName());
        ASSERT_TRUE (engine.hasFilter());

        EXPECT_EQ (engine.getLatency(), (float) c.expectedLatency);
        EXPECT_EQ (processor.getLatencySamples(), c.expectedLatency);

        auto click = impulse (4096, 0);
        click.setSize (2, 4096, true, true);
        const auto wetOut = runEngine (engine, click, { 512 }, false);
        EXPECT_NEAR (indexOfLargest (wetOut, 0), c.expectedLatency, 1);

        // The click has left the dry line by now.
        const auto input = noise (2, 4096, 4);
        auto in = input;
        const auto dryOut = runEngine (engine, in, { 512 }, true);
        expectDelayedCopy (dryOut, 0, input, 0, c.expectedLatency);
        expectDelayedCopy (dryOut, 1, input, 1, c.expectedLatency);
    }
}

//==============================================================================
struct EnergyCase
{
    const char* name;
    float amplitude[2];
    int numSamples[2]; // samples of that amplitude at the start of each channel
    float expectedDb;
};

TEST (EngineAutoGain, FollowsTheLoudestPathsEnergy)
{
    const EnergyCase cases[] = {
        { "energy 1/64", { 0.125f, 0.125f }, { 1, 1 }, 0.0f },
        { "energy below 1/64", { 0.1f, 0.05f }, { 1, 1 }, 0.0f },
        { "energy 1", { 1.0f, 1.0f }, { 1, 1 }, 18.0618f },
        { "energy 2", { 1.0f, 1.0f }, { 2, 2 }, 21.0721f },
        { "energy 64 is capped", { 1.0f, 1.0f }, { 64, 64 }, 24.0f },
        { "the louder right path decides", { 0.125f, 1.0f }, { 1, 1 }, 18.0618f },
        { "the louder left path decides", { 1.0f, 0.01f }, { 1, 1 }, 18.0618f },
        { "energy below 1e-8", { 1e-5f, 1e-5f }, { 1, 1 }, 0.0f },
    };

    TemporaryFolder folder;
    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 512);

    // Before any filter, the value is 1.0.
    EXPECT_EQ (processor.engines[0]->getAutoGainDb(), 1.0f);

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> ir (2, 100);
        ir.clear();

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.numSamples[ch]; ++i)
                ir.setSample (ch, i, c.amplitude[ch]);

        const auto wav = folder.file (juce::String (&c - cases) + ".wav");
        writeWav (wav, ir, hostRate);
        load (processor, 0, wav);

        ASSERT_EQ (processor.engines[0]->getLoadedFile(), wav.getFullPathName()) << c.name;
        EXPECT_NEAR (processor.engines[0]->getAutoGainDb(), c.expectedDb, 1e-3) << c.name;
    }
}

//==============================================================================
struct DryCase
{
    const char* name;
    bool dryFlag;
    bool offline;
};

TEST (EngineDry, GivesTheInputDelayedByLatencyAndAlignment)
{
    const DryCase cases[] = {
        { "dry flag", true, false },
        { "offline, wet asked", false, true },
        { "offline, dry asked", true, true },
    };

    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, peakedResponse (2, 1000, 300, 3), hostRate);

    // Four channels in, two paths: channels 2 and 3 have no path, and still give their own input.
    const auto input = noise (4, 3000, 9);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        PallimoAudioProcessor processor;
        processor.setNonRealtime (c.offline);
        auto& engine = *processor.engines[0];
        engine.prepare ({ hostRate, 256, 4 });
        engine.setFile (wav.getFullPathName());
        ASSERT_TRUE (engine.hasFilter());
        engine.setAlignmentDelay (37.0f);

        auto in = input;
        const auto out = runEngine (engine, in, { 256, 100, 256, 7 }, c.dryFlag);

        ASSERT_EQ (out.getNumChannels(), 4);
        expectDelayedCopy (out, 0, input, 0, 337);
        expectDelayedCopy (out, 1, input, 1, 337);
        expectDelayedCopy (out, 2, input, 2, 337);
        expectDelayedCopy (out, 3, input, 3, 337);
    }
}

// A true-stereo set feeds each output from both inputs; its dry signal is still each channel's own
// input, delayed only as the latency and the alignment ask, whatever the paths' own delays.
TEST (EngineDry, EachChannelGivesItsOwnInputInATrueStereoSet)
{
    const DryCase cases[] = {
        { "dry flag", true, false },
        { "offline, wet asked", false, true },
    };

    TemporaryFolder folder;
    juce::AudioBuffer<float> responses (4, 800);

    for (int path = 0; path < 4; ++path)
        responses.copyFrom (path, 0, peakedResponse (1, 800, 100 + 50 * path, 20 + path), 0, 0, 800);

    responses.setSample (2, 200, 0.2f); // the largest sample, on the path from right to left

    writeWav (folder.file ("xfeed.wav"), responses, hostRate);
    const auto cfg = folder.file ("xfeed.cfg");
    cfg.replaceWithText (trueStereoCfg ("xfeed.wav", "0 0.5 0 1", "0.25 0 0 0.5"));

    const auto input = noise (2, 3000, 10);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        PallimoAudioProcessor processor;
        processor.setNonRealtime (c.offline);
        prepareHost (processor, hostRate, 256);
        auto& engine = *processor.engines[0];
        engine.setFile (cfg.getFullPathName());
        ASSERT_EQ (engine.getFilterSet().paths.size(), 4u);
        ASSERT_EQ (engine.getLatency(), 200.0f);
        engine.setAlignmentDelay (37.0f);

        auto in = input;
        const auto out = runEngine (engine, in, { 256, 100, 256, 7 }, c.dryFlag);

        expectDelayedCopy (out, 0, input, 0, 237);
        expectDelayedCopy (out, 1, input, 1, 237);
    }
}

// A set of one path still leaves every other channel of the layout its own input when dry.
TEST (EngineDry, AOnePathSetGivesEveryChannelItsOwnInput)
{
    TemporaryFolder folder;
    writeWav (folder.file ("mono.wav"), peakedResponse (1, 600, 120, 30), hostRate);
    const auto cfg = folder.file ("mono.cfg");
    cfg.replaceWithText ("48000 1 1\n0\n0\nmono.wav\n0\n0\n0\n");

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 256);
    auto& engine = *processor.engines[0];
    engine.setFile (cfg.getFullPathName());
    ASSERT_EQ (engine.getFilterSet().paths.size(), 1u);
    ASSERT_EQ (engine.getLatency(), 120.0f);

    const auto input = noise (2, 2000, 31);
    auto in = input;
    const auto out = runEngine (engine, in, { 256, 50 }, true);

    expectDelayedCopy (out, 0, input, 0, 120);
    expectDelayedCopy (out, 1, input, 1, 120);
}

//==============================================================================
TEST (EngineLoading, RequestsFromAnotherThreadCoalesceIntoOneLoadOfTheLast)
{
    TemporaryFolder folder;
    const juce::File files[] = { folder.file ("a.wav"), folder.file ("b.wav"), folder.file ("c.wav") };

    for (int i = 0; i < 3; ++i)
        writeWav (files[i], impulse (500, 100 * (i + 1), 0.5f), hostRate);

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 512);
    auto& engine = *processor.engines[0];
    ListenerLog log (engine);

    std::thread host ([&] {
        for (const auto& f : files)
            engine.setFile (f.getFullPathName());
    });
    host.join();

    // Nothing runs until the message loop does.
    EXPECT_EQ (log.loaded, 0);
    EXPECT_FALSE (engine.hasFilter());

    ASSERT_TRUE (pumpUntil ([&] { return log.loaded > 0; }));
    pumpFor (100);

    EXPECT_EQ (log.loaded, 1);
    EXPECT_EQ (log.loadedPaths.joinIntoString (" | "), files[2].getFullPathName());
    EXPECT_TRUE (log.failures.isEmpty());
    EXPECT_EQ (engine.getLoadedFile(), files[2].getFullPathName());
    EXPECT_EQ (engine.getLatency(), 300.0f);
    EXPECT_FALSE (engine.isLoading());
}

TEST (EngineLoading, OtherExtensionsAreIgnoredSilently)
{
    TemporaryFolder folder;
    const auto good = folder.file ("good.wav");
    writeWav (good, impulse (500, 123, 0.5f), hostRate);

    // Each of these holds a perfectly good WAV; only the name differs.
    const char* names[] = { "upper.WAV", "mixed.Wav", "none", "ir.wav.bak", "folder.wav/ir", "upper.ZIP", "upper.CFG" };

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 512);
    auto& engine = *processor.engines[0];
    engine.setFile (good.getFullPathName());
    ASSERT_TRUE (engine.hasFilter());

    ListenerLog log (engine);

    for (const auto* name : names)
    {
        const auto file = folder.file (name);
        file.getParentDirectory().createDirectory();
        writeWav (file, impulse (500, 321, 0.5f), hostRate);

        engine.setFile (file.getFullPathName());

        EXPECT_EQ (engine.getLoadedFile(), good.getFullPathName()) << name;
        EXPECT_EQ (engine.getLatency(), 123.0f) << name;
        EXPECT_FALSE (engine.isLoading()) << name;
    }

    pumpFor (20);
    EXPECT_EQ (log.loaded, 0);
    EXPECT_TRUE (log.failures.isEmpty()) << log.failures.joinIntoString (" | ");
    EXPECT_TRUE (log.cleared.isEmpty());
}

//==============================================================================
TEST (EngineClear, EmptiesTheBankAndTellsEveryListener)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, peakedResponse (2, 500, 250, 4), hostRate);

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 256);
    auto& engine = *processor.engines[3];
    engine.setFile (wav.getFullPathName());
    ASSERT_TRUE (engine.hasFilter());
    engine.setAlignmentDelay (20.0f);

    ListenerLog first (engine), second (engine);
    engine.clearFilter();

    EXPECT_FALSE (engine.hasFilter());
    EXPECT_FALSE (engine.isLoading());
    EXPECT_EQ (engine.getLatency(), 0.0f);
    EXPECT_EQ (engine.getAlignmentDelay(), 0.0f);
    EXPECT_EQ (engine.getLoadedFile(), juce::String());
    EXPECT_EQ (first.cleared, juce::Array<int> (3));
    EXPECT_EQ (second.cleared, juce::Array<int> (3));
    EXPECT_EQ (processor.getLatencySamples(), 0);

    auto input = noise (2, 1024, 2);
    const auto out = runEngine (engine, input, { 256 }, false);
    expectSilent (out, 0);
    expectSilent (out, 1);

    // The bank takes a new filter as before.
    engine.setFile (wav.getFullPathName());
    EXPECT_TRUE (engine.hasFilter());
    EXPECT_EQ (engine.getLatency(), 250.0f);
}

//==============================================================================
TEST (EnginePrepare, ReloadsTheInstalledFile)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, impulse (1000, 100, 0.5f), hostRate);

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 512);
    auto& engine = *processor.engines[0];
    engine.setFile (wav.getFullPathName());
    ASSERT_EQ (engine.getLatency(), 100.0f);

    ListenerLog log (engine);

    // The file changed on disk: preparing again reads it anew.
    writeWav (wav, impulse (1000, 300, 0.5f), hostRate);
    prepareHost (processor, hostRate, 512);

    EXPECT_EQ (log.loaded, 1);
    EXPECT_EQ (engine.getLoadedFile(), wav.getFullPathName());
    EXPECT_EQ (engine.getLatency(), 300.0f);
    EXPECT_EQ (processor.getLatencySamples(), 300);
    EXPECT_FALSE (engine.isLoading());

    // At twice the rate the set keeps the file's rate and the convolution stretches the response.
    prepareHost (processor, 2.0 * hostRate, 512);

    EXPECT_EQ (log.loaded, 2);
    EXPECT_EQ (engine.getFilterSet().sampleRate, hostRate);

    auto input = impulse (4096, 0);
    input.setSize (2, 4096, true, true);
    input.copyFrom (1, 0, input, 0, 0, 4096);
    const auto out = runEngine (engine, input, { 512 }, false);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* data = out.getReadPointer (ch);
        const auto peak =
            (int) (std::max_element (data, data + out.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); })
                   - data);
        EXPECT_NEAR (peak, 600, 2) << ch;
    }
}

TEST (EnginePrepare, WithoutFilterStaysSilentUntilALoad)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, impulse (500, 0, 0.5f), hostRate);

    PallimoAudioProcessor processor;
    auto& engine = *processor.engines[0];
    ListenerLog log (engine);
    prepareHost (processor, hostRate, 256);

    EXPECT_FALSE (engine.hasFilter());
    EXPECT_EQ (log.loaded, 0);
    EXPECT_TRUE (log.failures.isEmpty());

    auto input = noise (2, 1024, 1);
    auto out = runEngine (engine, input, { 256 }, false);
    expectSilent (out, 0);
    expectSilent (out, 1);

    engine.setFile (wav.getFullPathName());
    ASSERT_TRUE (engine.hasFilter());
    EXPECT_FALSE (engine.isLoading());

    out = runEngine (engine, input, { 256 }, false);
    expectDelayedCopy (out, 0, input, 0, 0, 0.5f, 1e-6f);
    expectDelayedCopy (out, 1, input, 1, 0, 0.5f, 1e-6f);
}

TEST (EnginePrepare, OnAHostThreadReloadsLaterAndIsSilentMeanwhile)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, impulse (500, 0, 0.5f), hostRate);

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 256);
    auto& engine = *processor.engines[0];
    engine.setFile (wav.getFullPathName());
    ListenerLog log (engine);

    std::thread host ([&] { prepareHost (processor, hostRate, 512); });
    host.join();

    EXPECT_TRUE (engine.isLoading());
    auto input = noise (2, 1024, 1);
    auto out = runEngine (engine, input, { 512 }, false);
    expectSilent (out, 0);
    expectSilent (out, 1);

    ASSERT_TRUE (pumpUntil ([&] { return ! engine.isLoading(); }));
    EXPECT_EQ (log.loaded, 1);
    EXPECT_TRUE (engine.hasFilter());

    out = runEngine (engine, input, { 512 }, false);
    expectDelayedCopy (out, 0, input, 0, 0, 0.5f, 1e-6f);
}

/** Reads files that begin with "GATE" as a mono response with one sample of 0.5 at index 200,
    but only once the test opens the gate: a load on the message thread then waits at a known
    point while another thread acts.
*/
class GateFormat : public juce::AudioFormat
{
public:
    GateFormat() : juce::AudioFormat ("Gate file", ".wav") {}

    /** Set when the format is destroyed while a reader waits at the gate; outlives the format. */
    struct Watch
    {
        std::atomic<bool> destroyedWhileWaiting { false };
    };

    ~GateFormat() override
    {
        if (watch != nullptr && waiting.load())
            watch->destroyedWhileWaiting = true;
    }

    static constexpr int peakIndex = 200;

    juce::Array<int> getPossibleSampleRates() override { return { (int) hostRate }; }
    juce::Array<int> getPossibleBitDepths() override { return { 32 }; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        char tag[4] {};

        if (stream->read (tag, 4) != 4 || std::memcmp (tag, "GATE", 4) != 0)
        {
            if (deleteStreamIfOpeningFails)
                delete stream;

            return nullptr;
        }

        waiting = true;
        entered.signal();
        open.wait (waitMs);
        waiting = false;
        return new Reader (stream);
    }

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    juce::WaitableEvent entered, open { true };
    int waitMs = 10000;
    Watch* watch = nullptr;
    std::atomic<bool> waiting { false };

private:
    struct Reader : public juce::AudioFormatReader
    {
        explicit Reader (juce::InputStream* stream) : juce::AudioFormatReader (stream, "Gate file")
        {
            sampleRate = hostRate;
            bitsPerSample = 32;
            lengthInSamples = 500;
            numChannels = 1;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels,
                          int numDestChannels,
                          int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile,
                          int numSamples) override
        {
            for (int ch = 0; ch < numDestChannels; ++ch)
                if (auto* dest = reinterpret_cast<float*> (destChannels[ch]))
                    for (int i = 0; i < numSamples; ++i)
                        dest[startOffsetInDestBuffer + i] = startSampleInFile + i == peakIndex ? 0.5f : 0.0f;

            return true;
        }
    };
};

TEST (EnginePrepare, OnAHostThreadWhileANewFileLoadsKeepsTheNewFile)
{
    TemporaryFolder folder;
    const auto old = folder.file ("old.wav");
    writeWav (old, impulse (500, 100, 0.5f), hostRate);
    const auto chosen = folder.file ("chosen.wav");
    chosen.replaceWithText ("GATE and nothing a WAV reader knows");

    PallimoAudioProcessor processor;
    auto* gate = new GateFormat();
    processor.formatManager.clearFormats();
    processor.formatManager.registerFormat (gate, false);
    processor.formatManager.registerBasicFormats();

    prepareHost (processor, hostRate, 512);
    auto& engine = *processor.engines[0];
    engine.setFile (old.getFullPathName());
    ASSERT_EQ (engine.getLatency(), 100.0f);
    ListenerLog log (engine);

    // The host prepares while the chosen file is being read, then lets the read go on.
    gate->open.reset();
    std::thread host ([&] {
        if (gate->entered.wait (10000))
            prepareHost (processor, hostRate, 256);

        gate->open.signal();
    });

    engine.setFile (chosen.getFullPathName());
    host.join();
    ASSERT_TRUE (runPostedCalls());

    EXPECT_EQ (engine.getLoadedFile(), chosen.getFullPathName());
    EXPECT_EQ (engine.getLatency(), (float) GateFormat::peakIndex);
    EXPECT_EQ (processor.getLatencySamples(), GateFormat::peakIndex);
    EXPECT_FALSE (engine.isLoading());
    ASSERT_GE (log.loaded, 1);

    for (const auto& path : log.loadedPaths)
        EXPECT_EQ (path, chosen.getFullPathName());

    // Installed for the new block size.
    auto input = noise (2, 2048, 6);
    const auto out = runEngine (engine, input, { 256 }, false);
    expectDelayedCopy (out, 0, input, 0, GateFormat::peakIndex, 0.5f, 1e-6f);
    expectDelayedCopy (out, 1, input, 1, GateFormat::peakIndex, 0.5f, 1e-6f);
}

// A zip chosen before the first prepare waits for the host's rate; a host that saves while the
// prepare loads it must still find it, or the project loses the user's filter.
TEST (EnginePrepare, AWaitingZipStaysTheLoadedFileWhileThePrepareLoadsIt)
{
    TemporaryFolder folder;
    const auto entry = folder.file ("ir.wav");
    entry.replaceWithText ("GATE and nothing a WAV reader knows");
    const auto zip = folder.file ("set.zip");
    writeZip (zip, { "ir.wav" }, { entry });

    PallimoAudioProcessor processor;
    auto* gate = new GateFormat();
    processor.formatManager.clearFormats();
    processor.formatManager.registerFormat (gate, false);
    auto& engine = *processor.engines[0];

    gate->open.signal();
    engine.setFile (zip.getFullPathName());
    ASSERT_FALSE (engine.hasFilter());
    ASSERT_EQ (engine.getLoadedFile(), zip.getFullPathName());

    // The host reads the file while the prepare's load is inside the entry's reader.
    gate->entered.reset();
    gate->open.reset();
    juce::String seenWhileLoading = "(not read)";
    std::thread host ([&] {
        if (gate->entered.wait (10000))
            seenWhileLoading = engine.getLoadedFile();

        gate->open.signal();
    });

    prepareHost (processor, hostRate, 256);
    host.join();

    EXPECT_EQ (seenWhileLoading, zip.getFullPathName());
    EXPECT_TRUE (engine.hasFilter());
    EXPECT_EQ (engine.getLoadedFile(), zip.getFullPathName());
}

// A host may destroy the plug-in on its own thread right after a prepare there, while the reload
// that the prepare posted runs on the message thread: the destruction waits for the reload to end.
TEST (EnginePrepare, AHostDestroyingTheProcessorWaitsForTheReloadItsPrepareQueued)
{
    TemporaryFolder folder;
    const auto gated = folder.file ("gated.wav");
    gated.replaceWithText ("GATE and nothing a WAV reader knows");

    auto* processor = new PallimoAudioProcessor();
    auto* gate = new GateFormat();
    processor->formatManager.clearFormats();
    processor->formatManager.registerFormat (gate, false);

    gate->open.signal();
    prepareHost (*processor, hostRate, 512);
    processor->engines[0]->setFile (gated.getFullPathName());
    ASSERT_TRUE (processor->engines[0]->hasFilter());

    GateFormat::Watch watch;
    gate->watch = &watch;
    gate->entered.reset();
    gate->open.reset();
    // Nothing opens the gate once the reload waits there: a destruction that does not wait for the
    // reload reaches the format while it waits, one that does lets the reload go on after this.
    gate->waitMs = 1000;

    // Only the engine's reload is posted, and nothing else is waiting to run before it.
    ASSERT_TRUE (runPostedCalls());
    std::thread host ([&] { processor->engines[0]->prepare ({ hostRate, 256, 2 }); });
    host.join();

    // The host destroys the plug-in once the reload waits at the gate. The message thread then
    // waits for the destruction to end, so that nothing it runs meanwhile can reach the plug-in.
    juce::WaitableEvent deleterStarted;
    std::thread deleter;
    std::thread hostWatcher ([&] {
        if (gate->entered.wait (10000))
            deleter = std::thread ([processor] { delete processor; });

        deleterStarted.signal();
    });

    auto destroyed = false;
    juce::MessageManager::callAsync ([&] {
        deleterStarted.wait (10000);
        destroyed = deleter.joinable();

        if (destroyed)
            deleter.join();
    });

    ASSERT_TRUE (runPostedCalls());
    hostWatcher.join();

    if (! destroyed)
        delete processor;

    EXPECT_TRUE (destroyed);
    EXPECT_FALSE (watch.destroyedWhileWaiting.load());
}

// A choice that fails to load leaves the old set, which is then reloaded for the new block size.
TEST (EnginePrepare, OnAHostThreadAfterAChoiceFromThereLoadsTheChoice)
{
    TemporaryFolder folder;
    const auto old = folder.file ("old.wav");
    const auto chosen = folder.file ("chosen.wav");
    const auto broken = folder.file ("broken.wav");
    writeWav (old, impulse (500, 100, 0.5f), hostRate);
    writeWav (chosen, impulse (500, 250, 0.5f), hostRate);
    broken.replaceWithText ("no wave");

    for (const auto& choice : { chosen, broken })
    {
        SCOPED_TRACE (choice.getFileName());
        const auto loads = choice == chosen;
        const auto kept = loads ? chosen : old;

        PallimoAudioProcessor processor;
        prepareHost (processor, hostRate, 512);
        auto& engine = *processor.engines[0];
        engine.setFile (old.getFullPathName());
        ListenerLog log (engine);

        std::thread host ([&] {
            engine.setFile (choice.getFullPathName());
            prepareHost (processor, hostRate, 256);
        });
        host.join();
        ASSERT_TRUE (runPostedCalls());

        EXPECT_EQ (engine.getLoadedFile(), kept.getFullPathName());
        EXPECT_EQ (engine.getLatency(), loads ? 250.0f : 100.0f);
        EXPECT_EQ (log.loadedPaths, juce::StringArray (kept.getFullPathName()));
        EXPECT_EQ (log.failures.size(), loads ? 0 : 1);
        EXPECT_FALSE (engine.isLoading());

        auto input = noise (2, 2048, 7);
        const auto out = runEngine (engine, input, { 256 }, false);
        expectDelayedCopy (out, 0, input, 0, loads ? 250 : 100, 0.5f, 1e-6f);
    }
}

// The file is gone when prepare asks for it again: the old set stays, and blocks larger than its
// paths were prepared for must not run through them.
TEST (EnginePrepare, FailedReloadKeepsTheSetWithoutOverrunningIt)
{
    TemporaryFolder folder;
    const auto wav = folder.file ("ir.wav");
    writeWav (wav, impulse (500, 0, 0.5f), hostRate);

    PallimoAudioProcessor processor;
    prepareHost (processor, hostRate, 256);
    auto& engine = *processor.engines[0];
    engine.setFile (wav.getFullPathName());
    ListenerLog log (engine);

    ASSERT_TRUE (wav.deleteFile());
    prepareHost (processor, hostRate, 2048);

    EXPECT_EQ (log.failures.joinIntoString (" | "), "Failed loading: check your wav file is 32-bit float");
    EXPECT_TRUE (engine.hasFilter());
    EXPECT_FALSE (engine.isLoading());
    EXPECT_EQ (engine.getLoadedFile(), wav.getFullPathName());

    auto input = noise (2, 4096, 1);
    const auto big = runEngine (engine, input, { 2048 }, false);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < big.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (big.getSample (ch, i)));

    // Blocks that fit the old paths still convolve.
    const auto small = runEngine (engine, input, { 256 }, false);
    expectDelayedCopy (small, 0, input, 0, 0, 0.5f, 1e-6f);
}
} // namespace
