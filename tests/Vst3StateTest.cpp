// The saved state as a VST3 host sees it: the built bundle loaded through the framework's VST3
// hosting, its state handed from one instance to another, and what the restored instance then
// reports and renders.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <cmath>
#include <cstring>

using namespace testing_support;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** The built bundle, prepared as a host prepares it before playing, or only created. */
std::unique_ptr<juce::AudioPluginInstance> loadVelunda (bool prepared = true)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, VELUNDA_VST3_PATH);

    if (types.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance != nullptr && prepared)
        instance->prepareToPlay (sampleRate, blockSize);

    return instance;
}

juce::ValueTree pluginState (juce::AudioPluginInstance& instance)
{
    const auto blob = vst3ComponentState (instance);
    return juce::ValueTree::readFromData (blob.getData(), blob.getSize());
}

void setPluginState (juce::AudioPluginInstance& instance, const juce::ValueTree& state)
{
    juce::MemoryOutputStream blob;
    state.writeToStream (blob);
    setVst3ComponentState (instance, blob.getMemoryBlock());
}

/** The plug-in's component, which the hosting talks to. */
Steinberg::Vst::IComponent* componentOf (juce::AudioPluginInstance& instance)
{
    struct ComponentFinder : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }

        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    instance.getExtensions (finder);
    return finder.component;
}

/** A host's stream over a saved state, as a host hands it to a component: it gives the bytes in
    pieces of at most the given size, may offer its size (ISizeableStream), and may say that each
    read gave 2^31 - 1 bytes, whatever it was asked for.
*/
class HostStream : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    HostStream (const juce::MemoryBlock& bytesToGive, bool offersSize, int pieceSize, bool overstates)
        : bytes (bytesToGive), sizeable (offersSize), piece (pieceSize), claimsTooMuch (overstates)
    {
    }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;

        if (iidEqual (iid, Steinberg::IBStream::iid) || iidEqual (iid, Steinberg::FUnknown::iid))
            *obj = static_cast<Steinberg::IBStream*> (this);
        else if (sizeable && iidEqual (iid, Steinberg::ISizeableStream::iid))
            *obj = static_cast<Steinberg::ISizeableStream*> (this);
        else
            *obj = nullptr;

        if (*obj == nullptr)
            return Steinberg::kNoInterface;

        addRef();
        return Steinberg::kResultOk;
    }

    // The stream lives on the test's stack, longer than any reference the component takes.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = juce::jmin ((size_t) juce::jmax (0, juce::jmin (numBytes, piece)), bytes.getSize() - position);
        std::memcpy (buffer, static_cast<const char*> (bytes.getData()) + position, count);
        position += count;

        if (numBytesRead != nullptr)
            *numBytesRead = claimsTooMuch ? 0x7fffffff : (Steinberg::int32) count;

        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }

    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekCur ? (Steinberg::int64) position : mode == kIBSeekEnd ? (Steinberg::int64) bytes.getSize() : 0;
        position = (size_t) juce::jlimit ((Steinberg::int64) 0, (Steinberg::int64) bytes.getSize(), base + pos);

        if (result != nullptr)
            *result = (Steinberg::int64) position;

        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = (Steinberg::int64) position;

        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override
    {
        size = (Steinberg::int64) bytes.getSize();
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    const juce::MemoryBlock bytes;
    const bool sizeable;
    const int piece;
    const bool claimsTooMuch;
    size_t position = 0;
};

/** The plug-in's own parameter of that name; the wrapper adds a host bypass of the same name. */
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter() && p->getName (64) == name)
            return p;

    return nullptr;
}

void setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float normalised)
{
    auto* p = parameter (instance, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (normalised);
}

/** Renders the input in host blocks; the callback runs before each block. */
juce::AudioBuffer<float>
    render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input, const std::function<void (int)>& beforeBlock = {})
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        if (beforeBlock)
            beforeBlock (start);

        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start,
                                        juce::jmin (blockSize, output.getNumSamples() - start));
        instance.processBlock (block, midi);
    }

    return output;
}

/** Lets the changes made on the host's side reach the plug-in, and its answers come back. */
void settle (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    render (instance, silence);
    pumpFor (50);
}

/** One output channel of a slot: a sum of input channels through responses, delayed and scaled. */
struct Route
{
    int inputChannel;
    const juce::AudioBuffer<float>* response;
    int responseChannel;
};

std::vector<double> expected (const juce::AudioBuffer<float>& input, const std::vector<Route>& routes, int delay, double gain)
{
    std::vector<double> y ((size_t) input.getNumSamples(), 0.0);

    for (const auto& r : routes)
    {
        const auto part = convolveDirect (input, r.inputChannel, *r.response, r.responseChannel);

        for (size_t n = (size_t) delay; n < y.size(); ++n)
            y[n] += gain * part[n - (size_t) delay];
    }

    return y;
}

void expectChannel (const juce::AudioBuffer<float>& output,
                    int channel,
                    const std::vector<double>& wanted,
                    int from,
                    int to,
                    double tolerance,
                    const char* what)
{
    auto worst = 0.0;
    auto worstAt = from;

    for (int n = from; n < to; ++n)
    {
        const auto error = std::abs ((double) output.getSample (channel, n) - wanted[(size_t) n]);

        if (error > worst)
        {
            worst = error;
            worstAt = n;
        }
    }

    EXPECT_LE (worst, tolerance) << what << ", channel " << channel << ", sample " << worstAt;
}

juce::AudioBuffer<float> response (std::initializer_list<std::pair<int, float>> taps, int length)
{
    juce::AudioBuffer<float> ir (1, length);
    ir.clear();

    for (const auto& [index, value] : taps)
        ir.setSample (0, index, value);

    return ir;
}

juce::AudioBuffer<float> stereo (const juce::AudioBuffer<float>& left, const juce::AudioBuffer<float>& right)
{
    juce::AudioBuffer<float> both (2, left.getNumSamples());
    both.copyFrom (0, 0, left, 0, 0, left.getNumSamples());
    both.copyFrom (1, 0, right, 0, 0, right.getNumSamples());
    return both;
}

/** Renders stereo noise: each output channel must be its own input delayed by the given samples. */
void expectDelayedInput (juce::AudioPluginInstance& instance, int delay, juce::int64 seed, const char* what)
{
    const auto delta = response ({ { 0, 1.0f } }, 1);
    const auto input = noise (2, 4 * blockSize, seed);
    const auto output = render (instance, input);

    for (int ch = 0; ch < 2; ++ch)
        expectChannel (output, ch, expected (input, { { ch, &delta, 0 } }, delay, 1.0), delay, input.getNumSamples(), 1.0e-6, what);
}

/**
    Filters whose latency (the position of their largest sample) and energy are known. Every one
    has less energy than 1/64 per path, so the make-up gain doubles it.
    - slot 0, a stereo WAV: latency 100, each channel with a second tap;
    - slot 1, a zip with entries at 44.1 and 48 kHz: the 48 kHz one has latency 200;
    - slot 2, a ".cfg" set that swaps the channels, chosen at 44.1 kHz: its 48 kHz sibling has
      latency 300.
    A restore loads its slots in order, so the reported latency reaching that of the last slot
    restored tells the host that every slot has been installed.
*/
class Vst3State : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeWav (wav, wavResponse, sampleRate);

        const auto zipEntry48 = folder.file ("entry48.wav");
        const auto zipEntry44 = folder.file ("entry44.wav");
        writeWav (zipEntry48, zipResponse, sampleRate);
        writeWav (zipEntry44, response ({ { 50, 0.1f } }, 600), 44100.0);
        writeZip (zip, { "ir_44100.wav", "ir_48000.wav" }, { zipEntry44, zipEntry48 });

        const char* cfgText = "48000 2 2\n0 0\n0 0\nxfeed_48.wav\n0\n0\n1\nxfeed_48.wav\n1\n1\n0\n";
        writeWav (folder.file ("xfeed_48.wav"), cfgResponse, sampleRate);
        writeWav (folder.file ("xfeed_441.wav"), stereo (response ({ { 10, 0.1f } }, 300), response ({ { 10, 0.1f } }, 300)), 44100.0);
        folder.file ("xfeed_48.cfg").replaceWithText (cfgText);
        folder.file ("xfeed_441.cfg").replaceWithText (juce::String (cfgText).replace ("xfeed_48", "xfeed_441"));

        a = loadVelunda();
        b = loadVelunda();
        ASSERT_NE (a, nullptr) << VELUNDA_VST3_PATH;
        ASSERT_NE (b, nullptr);
    }

    /** Hands an instance its own state with the given files for slots 0, 1, ...; the others get
        none, which leaves their filters alone.
    */
    void loadThroughState (juce::AudioPluginInstance& instance, const juce::StringArray& paths)
    {
        settle (instance);
        auto state = pluginState (instance);
        auto engines = state.getChildWithName ("Engines");
        ASSERT_EQ (engines.getNumChildren(), 6);

        for (int n = 0; n < 6; ++n)
            engines.getChild (n).setProperty ("LoadedFile", paths[n], nullptr);

        setPluginState (instance, state);
    }

    juce::StringArray loadedFiles (juce::AudioPluginInstance& instance)
    {
        juce::StringArray files;

        for (const auto& slot : pluginState (instance).getChildWithName ("Engines"))
            files.add (slot["LoadedFile"].toString());

        return files;
    }

    TemporaryFolder folder;
    const juce::File wav = folder.file ("room.wav");
    const juce::File zip = folder.file ("rates.zip");
    const juce::File cfg = folder.file ("xfeed_441.cfg");
    const juce::File cfgAtHostRate = folder.file ("xfeed_48.cfg");

    const juce::AudioBuffer<float> wavResponse =
        stereo (response ({ { 100, 0.1f }, { 110, -0.05f } }, 500), response ({ { 100, 0.08f }, { 105, 0.04f } }, 500));
    const juce::AudioBuffer<float> zipResponse = response ({ { 200, 0.1f }, { 201, 0.02f } }, 400);
    const juce::AudioBuffer<float> cfgResponse = stereo (response ({ { 300, 0.1f } }, 500), response ({ { 350, 0.09f } }, 500));

    std::unique_ptr<juce::AudioPluginInstance> a, b;
};
} // namespace

//==============================================================================
TEST_F (Vst3State, RoundTripToAnotherInstanceRestoresValuesAndSlots)
{
    const std::pair<const char*, float> values[] = {
        { "Gain_0", 0.625f }, // +3 dB
        { "Gain_1", 0.25f }, // -6 dB
        { "MasterTrim", 0.375f }, // -3 dB
        { "UseAutoGain_2", 1.0f }, { "TransitionBand", 0.8f }, { "StopBand", 0.3f },
        { "ReqAtten_4", 0.2f },    { "ReqTransBand_5", 0.4f }, { "ReqPhase_3", 1.0f },
    };

    for (const auto& [name, value] : values)
        setParameter (*a, name, value);

    // A ".cfg" slot saves the sibling made for the host's rate.
    const juce::StringArray expectedFiles { wav.getFullPathName(), zip.getFullPathName(), cfgAtHostRate.getFullPathName(),
                                            juce::String(),        juce::String(),        juce::String() };

    loadThroughState (*a, { wav.getFullPathName(), zip.getFullPathName(), cfg.getFullPathName() });
    // The ".cfg" slot names its sibling once the sibling is written, which may come after the
    // latency is reported.
    ASSERT_TRUE (pumpUntil ([&] { return a->getLatencySamples() == 300; })) << a->getLatencySamples();
    EXPECT_TRUE (pumpUntil ([&] { return loadedFiles (*a) == expectedFiles; })) << loadedFiles (*a).joinIntoString (", ");

    juce::MemoryBlock hostState;
    a->getStateInformation (hostState);
    b->setStateInformation (hostState.getData(), (int) hostState.getSize());

    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 300; })) << b->getLatencySamples();
    EXPECT_TRUE (pumpUntil ([&] { return loadedFiles (*b) == expectedFiles; })) << loadedFiles (*b).joinIntoString (", ");

    for (const auto& [name, value] : values)
    {
        ASSERT_TRUE (pumpUntil ([&, n = name] { return parameter (*b, n)->getValue() == parameter (*a, n)->getValue(); })) << name;
        EXPECT_NEAR (parameter (*b, name)->getValue(), value, 1.0e-6f) << name;
    }

    for (auto* p : a->getParameters())
        if (p != a->getBypassParameter())
            EXPECT_EQ (parameter (*b, p->getName (64))->getValue(), p->getValue()) << p->getName (64);

    // The restored slots convolve: slot 0, then 1, then 2, each aligned to the longest latency.
    constexpr int length = 12 * blockSize;
    const auto input = noise (2, length, 3);
    const auto output = render (*b, input, [&] (int start) {
        if (start == 4 * blockSize)
            parameter (*b, "FilterIndex")->setValueNotifyingHost (0.2f);
        else if (start == 8 * blockSize)
            parameter (*b, "FilterIndex")->setValueNotifyingHost (0.4f);
    });

    const auto trim = juce::Decibels::decibelsToGain (-3.0);
    const auto slot0 = 2.0 * juce::Decibels::decibelsToGain (3.0) * trim;
    const auto slot1 = 2.0 * juce::Decibels::decibelsToGain (-6.0) * trim;
    const auto slot2 = 2.0 * trim;
    constexpr double tolerance = 2.0e-5;

    expectChannel (output, 0, expected (input, { { 0, &wavResponse, 0 } }, 200, slot0), 0, 4 * blockSize, tolerance, "slot 0");
    expectChannel (output, 1, expected (input, { { 1, &wavResponse, 1 } }, 200, slot0), 0, 4 * blockSize, tolerance, "slot 0");
    expectChannel (output, 0, expected (input, { { 0, &zipResponse, 0 } }, 100, slot1), 4 * blockSize, 8 * blockSize, tolerance, "slot 1");
    expectChannel (output, 1, expected (input, { { 1, &zipResponse, 0 } }, 100, slot1), 4 * blockSize, 8 * blockSize, tolerance, "slot 1");
    expectChannel (output, 0, expected (input, { { 1, &cfgResponse, 1 } }, 0, slot2), 8 * blockSize, length, tolerance, "slot 2");
    expectChannel (output, 1, expected (input, { { 0, &cfgResponse, 0 } }, 0, slot2), 8 * blockSize, length, tolerance, "slot 2");
}

TEST_F (Vst3State, TheReportedLatencyFollowsTheRestoredFilters)
{
    EXPECT_EQ (b->getLatencySamples(), 0);

    loadThroughState (*b, { wav.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 100; })) << b->getLatencySamples();

    loadThroughState (*b, { juce::String(), zip.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 200; })) << b->getLatencySamples();

    // Slot 0 kept its filter, and, selected, outputs its convolution aligned to the zip's latency.
    EXPECT_EQ (loadedFiles (*b)[0], wav.getFullPathName());

    const auto input = noise (2, 6 * blockSize, 5);
    const auto output = render (*b, input);

    for (int ch = 0; ch < 2; ++ch)
        expectChannel (output, ch, expected (input, { { ch, &wavResponse, ch } }, 100, 2.0), 0, input.getNumSamples(), 2.0e-5, "slot 0");
}

TEST_F (Vst3State, BypassGivesTheInputDelayedByTheReportedLatency)
{
    loadThroughState (*b, { wav.getFullPathName(), zip.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 200; }));

    for (const auto selected : { 0.0f, 0.2f })
    {
        setParameter (*b, "FilterIndex", selected);
        setParameter (*b, "Bypass", 1.0f);
        settle (*b);
        expectDelayedInput (*b, 200, 9, selected == 0.0f ? "bypassed slot 0" : "bypassed slot 1");
    }

    EXPECT_EQ (b->getLatencySamples(), 200);
}

TEST_F (Vst3State, TheHostsBypassGivesTheInputDelayedByTheReportedLatency)
{
    loadThroughState (*b, { wav.getFullPathName(), zip.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 200; }));

    auto* hostBypass = b->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    hostBypass->setValueNotifyingHost (1.0f);

    // Whatever slot is selected, an empty one too, and whatever the plug-in's gains.
    setParameter (*b, "Gain_0", 0.75f);
    setParameter (*b, "MasterTrim", 0.25f);

    for (const auto selected : { 0.0f, 1.0f })
    {
        setParameter (*b, "FilterIndex", selected);
        settle (*b);
        expectDelayedInput (*b, 200, 13, selected == 0.0f ? "host bypass, slot 0" : "host bypass, empty slot 5");
    }

    EXPECT_EQ (b->getLatencySamples(), 200);
}

TEST_F (Vst3State, ARestoredStateIsVisibleAtOnce)
{
    setParameter (*a, "Gain_1", 0.25f);
    setParameter (*a, "ReqPhase_3", 1.0f);
    setParameter (*a, "FilterIndex", 0.4f);
    loadThroughState (*a, { wav.getFullPathName(), juce::String(), cfgAtHostRate.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return a->getLatencySamples() == 300; }));

    setParameter (*b, "MasterTrim", 0.9f);
    loadThroughState (*b, { juce::String(), zip.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 200; }));

    juce::MemoryBlock hostState;
    a->getStateInformation (hostState);

    // As a validator, or a host copying a plug-in, does: read everything back before the message
    // loop runs again.
    b->setStateInformation (hostState.getData(), (int) hostState.getSize());

    for (auto* p : a->getParameters())
        if (p != a->getBypassParameter())
            EXPECT_EQ (parameter (*b, p->getName (64))->getValue(), p->getValue()) << p->getName (64);

    // Slot 1, given no file by the state, keeps its own.
    const juce::StringArray files { wav.getFullPathName(), zip.getFullPathName(), cfgAtHostRate.getFullPathName(),
                                    juce::String(),        juce::String(),        juce::String() };
    EXPECT_EQ (loadedFiles (*b), files) << loadedFiles (*b).joinIntoString (", ");

    // Once the restore has loaded the files, the state reads as it did at once.
    const auto atOnce = vst3ComponentState (*b);
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 300; })) << b->getLatencySamples();
    settle (*b);
    EXPECT_TRUE (vst3ComponentState (*b) == atOnce);
}

TEST_F (Vst3State, OfflineRenderingGivesTheAlignedDrySignal)
{
    loadThroughState (*b, { wav.getFullPathName(), zip.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 200; }));

    setParameter (*b, "Gain_0", 0.75f); // +6 dB
    settle (*b);
    b->setNonRealtime (true);

    auto delta = response ({ { 0, 1.0f } }, 1);
    const auto input = noise (2, 4 * blockSize, 11);
    const auto output = render (*b, input);
    const auto gain = 2.0 * juce::Decibels::decibelsToGain (6.0);

    for (int ch = 0; ch < 2; ++ch)
        expectChannel (output, ch, expected (input, { { ch, &delta, 0 } }, 200, gain), 200, input.getNumSamples(), 1.0e-5, "offline");
}

// The wrapper runs at 44100 Hz from its start until the host's prepare: a zip slot restored then,
// whose zip holds only an entry at the host's rate, keeps its file and loads at that prepare.
TEST_F (Vst3State, AZipRestoredBeforePrepareLoadsAtTheHostsRate)
{
    const auto only48 = folder.file ("only48.zip");
    writeZip (only48, { "ir_48000.wav" }, { folder.file ("entry48.wav") });

    auto fresh = loadVelunda (false);
    ASSERT_NE (fresh, nullptr);

    auto state = pluginState (*fresh);
    state.getChildWithName ("Engines").getChild (0).setProperty ("LoadedFile", only48.getFullPathName(), nullptr);
    setPluginState (*fresh, state);
    ASSERT_TRUE (runPostedCalls());

    EXPECT_EQ (loadedFiles (*fresh)[0], only48.getFullPathName()) << "saved before the host prepares";

    fresh->prepareToPlay (sampleRate, blockSize);
    ASSERT_TRUE (pumpUntil ([&] { return fresh->getLatencySamples() == 200; })) << fresh->getLatencySamples();
    EXPECT_EQ (loadedFiles (*fresh)[0], only48.getFullPathName());

    const auto input = noise (2, 4 * blockSize, 13);
    const auto output = render (*fresh, input);

    for (int ch = 0; ch < 2; ++ch)
        expectChannel (output, ch, expected (input, { { ch, &zipResponse, 0 } }, 0, 2.0), 0, input.getNumSamples(), 2.0e-5, "zip slot");
}

// Bypass, and offline rendering, give the input delayed by the reported latency on every channel,
// also for a set whose paths feed each output from both inputs.
TEST_F (Vst3State, BypassOfATrueStereoSetGivesEachChannelItsOwnInput)
{
    // Left to left, left to right, right to left, right to right; the largest sample is at 200.
    juce::AudioBuffer<float> responses (4, 500);
    responses.clear();

    for (int path = 0; path < 4; ++path)
        responses.setSample (path, 100 + 50 * path, path == 2 ? 0.1f : 0.05f);

    // A folder of its own: beside the fixture's sets, the one made for 48 kHz would be chosen.
    const auto setFolder = folder.file ("true stereo");
    ASSERT_TRUE (setFolder.createDirectory());
    writeWav (setFolder.getChildFile ("true_stereo.wav"), responses, sampleRate);
    const auto set = setFolder.getChildFile ("true_stereo.cfg");
    set.replaceWithText (trueStereoCfg ("true_stereo.wav", "0 0 0 0", "0 0 0 0"));

    loadThroughState (*b, { set.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() == 200; })) << b->getLatencySamples();

    auto delta = response ({ { 0, 1.0f } }, 1);

    for (const auto offline : { false, true })
    {
        setParameter (*b, "Bypass", offline ? 0.0f : 1.0f);
        b->setNonRealtime (offline);
        settle (*b);

        const auto input = noise (2, 4 * blockSize, 17);
        const auto output = render (*b, input);

        // Offline, the make-up factor of a set this quiet, 2, applies as it does to the wet signal.
        for (int ch = 0; ch < 2; ++ch)
            expectChannel (output, ch, expected (input, { { ch, &delta, 0 } }, 200, offline ? 2.0 : 1.0), 200, input.getNumSamples(),
                           1.0e-5, offline ? "offline" : "bypassed");
    }
}

// A WAV at twice the host's rate is stretched to it: its latency, and the bypass delay with it,
// count the host's samples.
TEST_F (Vst3State, AWavAtAnotherRateReportsItsLatencyInTheHostsSamples)
{
    const auto at96 = folder.file ("at96.wav");
    writeWav (at96, response ({ { 1920, 0.1f } }, 2500), 2.0 * sampleRate);

    loadThroughState (*b, { at96.getFullPathName() });
    ASSERT_TRUE (pumpUntil ([&] { return b->getLatencySamples() != 0; }));
    EXPECT_EQ (b->getLatencySamples(), 960);

    setParameter (*b, "Bypass", 1.0f);
    settle (*b);

    auto delta = response ({ { 0, 1.0f } }, 1);
    const auto input = noise (2, 4 * blockSize, 19);
    const auto output = render (*b, input);

    for (int ch = 0; ch < 2; ++ch)
        expectChannel (output, ch, expected (input, { { ch, &delta, 0 } }, 960, 1.0), 960, input.getNumSamples(), 1.0e-6, "bypassed");
}

// Files that crashed the host as a restore loaded them into a slot: those that are no filter are
// refused, those whose metadata nests XML 30000 deep load their samples, and the instance plays on.
TEST_F (Vst3State, HostileFilterFilesRestoredIntoASlotTakeNothingDown)
{
    const auto deepXml = deeplyNestedXml (30000);
    const auto ir = response ({ { 250, 0.1f } }, 400);

    const auto withDeepXml = [&] (const juce::File& file, const char* chunk, double rate) {
        writeWav (file, ir, rate);
        insertWavChunk (file, chunk, deepXml);
    };

    const auto claimingAllChannels = [&] (const juce::File& file) {
        writeWav (file, ir, sampleRate);
        setWavChannelCount (file, 65535);
    };

    const auto cfgNaming = [] (const juce::File& cfg, const juce::File& responseFile) {
        const auto name = responseFile.getFileName();
        cfg.replaceWithText ("48000 2 2\n\n\n" + name + "\n0\n0\n0\n" + name + "\n0\n1\n1\n");
    };

    const struct
    {
        const char* name;
        const char* fileName;
        std::function<void (const juce::File&)> write;
        bool loads;
    } cases[] = {
        { "a wav claiming 65535 channels", "channels.wav", claimingAllChannels, false },
        { "a .cfg whose response claims 65535 channels", "channels.cfg",
          [&] (const juce::File& f) {
              claimingAllChannels (f.getSiblingFile ("channels-response.wav"));
              cfgNaming (f, f.getSiblingFile ("channels-response.wav"));
          },
          false },
        { "a wav whose axml chunk nests XML 30000 deep", "deep.wav", [&] (const juce::File& f) { withDeepXml (f, "axml", sampleRate); },
          true },
        { "a zip whose entry at another rate has such an iXML chunk", "deep.zip",
          [&] (const juce::File& f) {
              withDeepXml (f.getSiblingFile ("deep-entry44.wav"), "iXML", 44100.0);
              writeWav (f.getSiblingFile ("entry48-250.wav"), ir, sampleRate);
              writeZip (f, { "ir_44100.wav", "ir_48000.wav" },
                        { f.getSiblingFile ("deep-entry44.wav"), f.getSiblingFile ("entry48-250.wav") });
          },
          true },
        { "a .cfg whose response has such an iXML chunk", "deep.cfg",
          [&] (const juce::File& f) {
              withDeepXml (f.getSiblingFile ("deep-response.wav"), "iXML", sampleRate);
              cfgNaming (f, f.getSiblingFile ("deep-response.wav"));
          },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A folder of its own, where no ".cfg" of another rate stands beside it.
        const auto file = folder.file (juce::File::createLegalFileName (c.name)).getChildFile (c.fileName);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        c.write (file);

        auto instance = loadVelunda();
        ASSERT_NE (instance, nullptr);
        loadThroughState (*instance, { wav.getFullPathName(), file.getFullPathName() });

        // Slot 0's latency is 100 and the set of slot 1's 250: the restore has reached both slots.
        ASSERT_TRUE (pumpUntil ([&] { return instance->getLatencySamples() == (c.loads ? 250 : 100); })) << instance->getLatencySamples();
        ASSERT_TRUE (runPostedCalls());
        settle (*instance);

        EXPECT_EQ (instance->getLatencySamples(), c.loads ? 250 : 100);
        EXPECT_EQ (loadedFiles (*instance)[1], c.loads ? file.getFullPathName() : juce::String());

        // Slot 0 plays, aligned to the longest latency.
        const auto input = noise (2, 4 * blockSize, 17);
        const auto output = render (*instance, input);
        const auto delay = c.loads ? 150 : 0;

        for (int ch = 0; ch < 2; ++ch)
            expectChannel (output, ch, expected (input, { { ch, &wavResponse, ch } }, delay, 2.0), 0, input.getNumSamples(), 2.0e-5,
                           "slot 0");
    }
}

// A filter that is missing when the host restores a project (an unmounted drive) stays in the
// project: the host's saved state keeps its path, and the file loads once it is back.
TEST_F (Vst3State, AFilterMissingAtARestoreStaysInTheHostsStateAndLoadsOnceBack)
{
    const auto missing = folder.file ("unmounted").getChildFile ("room.wav");

    loadThroughState (*a, { missing.getFullPathName() });
    ASSERT_TRUE (runPostedCalls());
    settle (*a);
    EXPECT_EQ (loadedFiles (*a)[0], missing.getFullPathName());
    EXPECT_EQ (a->getLatencySamples(), 0);

    juce::MemoryBlock hostState;
    a->getStateInformation (hostState);
    b->setStateInformation (hostState.getData(), (int) hostState.getSize());
    ASSERT_TRUE (runPostedCalls());
    settle (*b);
    EXPECT_EQ (loadedFiles (*b)[0], missing.getFullPathName());

    hostState.reset();
    b->getStateInformation (hostState);

    ASSERT_TRUE (missing.getParentDirectory().createDirectory());
    writeWav (missing, wavResponse, sampleRate);

    auto reopened = loadVelunda();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (hostState.getData(), (int) hostState.getSize());
    ASSERT_TRUE (pumpUntil ([&] { return reopened->getLatencySamples() == 100; })) << reopened->getLatencySamples();
    EXPECT_EQ (loadedFiles (*reopened)[0], missing.getFullPathName());
}

// A host hands back what it saved, damaged on disk or on the way: the framework's trailer at its
// end recording more private data than the state holds, the state cut short, other bytes before
// the trailer's identifier. The host lives through each, the instance keeps the state it had (or
// a clean default), and the next good state restores exactly, the host's bypass with it.
TEST_F (Vst3State, ADamagedSavedStateLeavesTheHostRunningAndTheNextGoodStateRestores)
{
    setParameter (*a, "Gain_0", 0.625f);
    setParameter (*a, "MasterTrim", 0.375f);
    a->getBypassParameter()->setValueNotifyingHost (1.0f);
    settle (*a);
    const auto saved = vst3ComponentState (*a);

    setParameter (*b, "Gain_1", 0.25f);
    setParameter (*b, "ReqPhase_3", 1.0f);
    settle (*b);
    const auto other = vst3ComponentState (*b);

    auto fresh = loadVelunda();
    ASSERT_NE (fresh, nullptr);
    const auto clean = vst3ComponentState (*fresh);

    ASSERT_TRUE (vst3ProcessorState (saved).has_value()) << "the saved state ends in the framework's trailer";
    ASSERT_FALSE (saved == other || saved == clean || other == clean);

    const auto restores = [this] (const juce::MemoryBlock& state) {
        setVst3ComponentState (*b, state);
        return vst3ComponentState (*b) == state;
    };

    ASSERT_TRUE (restores (saved)) << "the host's bypass and the plug-in's values";

    for (const auto& damaged : damagedComponentStates (saved))
    {
        SCOPED_TRACE (damaged.name);
        setVst3ComponentState (*b, damaged.bytes);

        const auto after = vst3ComponentState (*b);
        EXPECT_TRUE (after == saved || after == clean) << "the instance holds neither its state nor a clean default";
        ASSERT_TRUE (restores (other));
        ASSERT_TRUE (restores (saved));
    }
}

// Hosts hand the component its state through a stream of their own. One may give the bytes in
// pieces, which restore as a whole; one may say it read more than it was asked for, which the
// host lives through, the instance keeping the state it had (or a clean default).
TEST_F (Vst3State, AStateStreamedInPiecesRestoresAndOneThatOverstatesItsReadsTakesNothingDown)
{
    setParameter (*a, "Gain_0", 0.625f);
    settle (*a);
    const auto saved = vst3ComponentState (*a);

    setParameter (*b, "MasterTrim", 0.25f);
    settle (*b);
    const auto other = vst3ComponentState (*b);

    auto fresh = loadVelunda();
    ASSERT_NE (fresh, nullptr);
    const auto clean = vst3ComponentState (*fresh);
    ASSERT_FALSE (saved == other || saved == clean || other == clean);

    auto* component = componentOf (*b);
    ASSERT_NE (component, nullptr);

    const struct
    {
        const char* name;
        bool offersSize;
        int pieceSize;
        bool overstates;
    } cases[] = {
        { "a stream of unknown size, in pieces of 100 bytes", false, 100, false },
        { "a stream of known size, in pieces of 100 bytes", true, 100, false },
        { "a stream of unknown size that says each read gave 2^31 - 1 bytes", false, 1 << 20, true },
        { "a stream of known size that says each read gave 2^31 - 1 bytes", true, 1 << 20, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setVst3ComponentState (*b, other);
        ASSERT_TRUE (vst3ComponentState (*b) == other);

        HostStream stream (saved, c.offersSize, c.pieceSize, c.overstates);
        component->setState (&stream);
        const auto after = vst3ComponentState (*b);

        if (c.overstates)
            EXPECT_TRUE (after == other || after == clean) << "the instance holds neither its state nor a clean default";
        else
            EXPECT_TRUE (after == saved) << "the state was not restored whole";
    }
}

TEST_F (Vst3State, TheOneProgramHasAName)
{
    auto* component = componentOf (*b);
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IUnitInfo* unitInfo = nullptr;
    component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&unitInfo));
    ASSERT_NE (unitInfo, nullptr);

    ASSERT_EQ (unitInfo->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (unitInfo->getProgramListInfo (0, list), Steinberg::kResultTrue);
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (unitInfo->getProgramName (list.id, 0, name), Steinberg::kResultTrue);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Velunda");

    unitInfo->release();
}

namespace
{
/** A host's message naming a "JuceVST3EditController" by a number, as the framework's wrapper
    sends its own controller's address between its halves; a host may forward such messages, or
    forge one.
*/
class ForgedControllerMessage : public Steinberg::Vst::IMessage, public Steinberg::Vst::IAttributeList
{
public:
    explicit ForgedControllerMessage (Steinberg::int64 numberToName) : number (numberToName) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        using Steinberg::FUnknownPrivate::iidEqual;

        if (iidEqual (iid, Steinberg::Vst::IMessage::iid) || iidEqual (iid, Steinberg::FUnknown::iid))
            *obj = static_cast<Steinberg::Vst::IMessage*> (this);
        else if (iidEqual (iid, Steinberg::Vst::IAttributeList::iid))
            *obj = static_cast<Steinberg::Vst::IAttributeList*> (this);
        else
            *obj = nullptr;

        return *obj != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
    }

    // The message lives on the test's stack, longer than any reference the component takes.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::FIDString PLUGIN_API getMessageID() override { return "JuceVST3EditController"; }
    void PLUGIN_API setMessageID (Steinberg::FIDString) override {}
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return this; }

    Steinberg::tresult PLUGIN_API getInt (AttrID id, Steinberg::int64& value) override
    {
        if (std::strcmp (id, "JuceVST3EditController") != 0)
            return Steinberg::kResultFalse;

        value = number;
        return Steinberg::kResultTrue;
    }

    Steinberg::tresult PLUGIN_API setInt (AttrID, Steinberg::int64) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setFloat (AttrID, double) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getFloat (AttrID, double&) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setString (AttrID, const Steinberg::Vst::TChar*) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getString (AttrID, Steinberg::Vst::TChar*, Steinberg::uint32) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API setBinary (AttrID, const void*, Steinberg::uint32) override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API getBinary (AttrID, const void*&, Steinberg::uint32&) override { return Steinberg::kResultFalse; }

private:
    Steinberg::int64 number;
};
} // namespace

// The component takes a controller's address from such a message only if it is a live controller
// of the plug-in's own: any other number, a forged one or one from another process, changes nothing.
// The message counts while the component has no controller yet, so the component is made here from
// the bundle's factory, as a host makes it before it connects the two halves.
TEST_F (Vst3State, AMessageNamingNoLiveControllerIsIgnored)
{
    // The fixture's instances keep the module loaded and initialised.
    juce::DynamicLibrary module (juce::File (VELUNDA_VST3_PATH).getChildFile ("Contents/x86_64-linux/Velunda.so").getFullPathName());
    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();
    const auto getFactory = reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory"));
    ASSERT_NE (getFactory, nullptr);
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    for (const auto number : { (Steinberg::int64) 1, (Steinberg::int64) 0x7fffffff, (Steinberg::int64) 0x4141414141414141 })
    {
        Steinberg::Vst::IComponent* component = nullptr;

        for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info {};

            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }

        ASSERT_NE (component, nullptr);
        Steinberg::Vst::IConnectionPoint* connection = nullptr;
        component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&connection));
        ASSERT_NE (connection, nullptr);

        ForgedControllerMessage message (number);
        EXPECT_EQ (connection->notify (&message), Steinberg::kResultTrue);

        connection->release();
        component->release();
    }

    factory->release();

    // The plug-in the host made beside them still plays.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    b->processBlock (buffer, midi);
}

TEST (Vst3Teardown, AnInstanceDeletedWhileSixLongFiltersLoadLeavesTheHostRunning)
{
    TemporaryFolder folder;
    juce::Array<juce::File> wavs;

    // Each filter has a longer latency than the one before, so that each load reports to the host.
    for (int slot = 0; slot < 6; ++slot)
    {
        wavs.add (folder.file ("long" + juce::String (slot) + ".wav"));
        writeWav (wavs.getLast(), decayingResponse (2, 1 << 20, 100 + 50 * slot, 40 + slot), sampleRate);
    }

    auto velunda = loadVelunda();
    ASSERT_NE (velunda, nullptr);

    // A host describes the plug-in, for a window title or a saved file; the framework's hosting
    // then leaves the instance's host context with the plug-in's factory, where it outlives the
    // instance, and a report that reached it as the instance went would run on the freed instance.
    EXPECT_EQ (velunda->getPluginDescription().name, "Velunda");

    auto state = pluginState (*velunda);
    auto engines = state.getChildWithName ("Engines");

    for (int slot = 0; slot < 6; ++slot)
        engines.getChild (slot).setProperty ("LoadedFile", wavs[slot].getFullPathName(), nullptr);

    setPluginState (*velunda, state);
    velunda.reset();

    // Whatever the plug-in or the hosting posted meanwhile runs now.
    pumpFor (2000);
}
