// The host's own test plug-ins, loaded through the framework's VST3 hosting exactly as the host's
// tests load them: each loads, StateEcho hands back exactly the bytes it was given, and BusFussy
// takes exactly the layouts that its header promises.

#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// Every load creates its instance at this rate and block size, and the audio tests prepare with
// the same two values and build buffers of blockSize samples, so each instance is prepared exactly
// as it was created.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Set = juce::AudioChannelSet;
using Layout = juce::AudioProcessor::BusesLayout;

// Scans the bundle at the path with a fresh VST3 format and returns a copy of its one description.
// It returns nothing when the file yields no type or more than one, so a bundle holding several
// plug-ins fails the tests instead of quietly standing in for the first.
std::optional<juce::PluginDescription> describe (const juce::String& path)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.size() != 1)
        return {};

    return *types[0];
}

// Returns null when describe finds no single type or when instance creation fails; the error text
// is dropped, so callers learn of a failure only through the null they assert on.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& path)
{
    const auto description = describe (path);

    if (! description.has_value())
        return {};

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
}

/** Whether the StateEcho instance's processor holds exactly these bytes. */
testing::AssertionResult holds (juce::AudioPluginInstance& instance, const juce::MemoryBlock& expected)
{
    // The processor's bytes are pulled out of the whole component state; no value means they could
    // not be found, which is reported apart from a mismatch. The mismatch message gives both
    // sizes, not the bytes, since a case may hold four megabytes.
    const auto bytes = vst3ProcessorState (vst3ComponentState (instance));

    if (! bytes.has_value())
        return testing::AssertionFailure() << "the component state has no wrapper trailer";

    if (*bytes != expected)
        return testing::AssertionFailure() << "holds " << bytes->getSize() << " bytes, not the " << expected.getSize() << " expected";

    return testing::AssertionSuccess();
}

class TestPlugins : public testing::Test
{
protected:
    void TearDown() override
    {
        // Lets whatever the hosting posted while tearing the plug-ins down run before the next test.
        pumpFor (20);
    }
};

TEST_F (TestPlugins, DescribeThemselvesAsDistinctEffectsOfOneCompany)
{
    const auto stateEcho = describe (TARSOMA_STATEECHO_VST3_PATH);
    const auto busFussy = describe (TARSOMA_BUSFUSSY_VST3_PATH);
    // ASSERT rather than EXPECT, so the test stops before any later line dereferences an empty
    // optional.
    ASSERT_TRUE (stateEcho.has_value()) << TARSOMA_STATEECHO_VST3_PATH;
    ASSERT_TRUE (busFussy.has_value()) << TARSOMA_BUSFUSSY_VST3_PATH;

    EXPECT_EQ (stateEcho->name, "StateEcho");
    EXPECT_EQ (busFussy->name, "BusFussy");

    // The loop runs over the addresses of both descriptions, and the trace names which plug-in a
    // failed check belongs to.
    for (const auto* d : { &*stateEcho, &*busFussy })
    {
        SCOPED_TRACE (d->name);
        EXPECT_EQ (d->manufacturerName, "Tarsoma Tests");
        EXPECT_EQ (d->pluginFormatName, "VST3");
        EXPECT_FALSE (d->isInstrument);
    }

    // Both the numeric id and the identifier string must differ, so a host that keys plug-ins by
    // either one can still tell the two apart.
    EXPECT_NE (stateEcho->uniqueId, busFussy->uniqueId);
    EXPECT_NE (stateEcho->createIdentifierString(), busFussy->createIdentifierString());
}

TEST_F (TestPlugins, LoadSideBySideInOneProcess)
{
    const auto echoA = load (TARSOMA_STATEECHO_VST3_PATH);
    const auto echoB = load (TARSOMA_STATEECHO_VST3_PATH);
    const auto fussy = load (TARSOMA_BUSFUSSY_VST3_PATH);
    ASSERT_NE (echoA, nullptr);
    ASSERT_NE (echoB, nullptr);
    ASSERT_NE (fussy, nullptr);

    EXPECT_EQ (echoA->getName(), "StateEcho");
    EXPECT_EQ (fussy->getName(), "BusFussy");

    for (auto* instance : { echoA.get(), fussy.get() })
    {
        SCOPED_TRACE (instance->getName());
        EXPECT_FALSE (instance->hasEditor());
        EXPECT_FALSE (instance->acceptsMidi());
        EXPECT_FALSE (instance->producesMidi());
    }

    // Two instances of one plug-in keep separate states.
    setVst3ComponentState (*echoA, juce::MemoryBlock ("abc", 3));
    // echoB was never given a state, so it must still hold an empty block; if the two instances
    // shared their processor state it would hold the three bytes given to echoA.
    EXPECT_TRUE (holds (*echoB, {}));
}

//==============================================================================
struct StateCase
{
    // Used as the test's name suffix and, through PrintTo, in failure messages.
    const char* name;
    juce::MemoryBlock bytes;
};

// 256 bytes where byte i is i, from 0 to 255, so zero bytes and bytes with the high bit set all
// travel through the state; the char cast keeps each bit pattern whatever char's signedness.
juce::MemoryBlock everyByteValue()
{
    juce::MemoryBlock bytes (256);

    for (int i = 0; i < 256; ++i)
        bytes[i] = (char) i;

    return bytes;
}

// A fixed seed gives the same bytes on every run, so a failing case reproduces exactly; seed 9,
// for example, always yields the same four megabytes.
juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock bytes (size);
    juce::Random random (seed);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    return bytes;
}

// Three sizes: 0 bytes, 256 bytes and 4 * 1024 * 1024 = 4194304 bytes.
std::vector<StateCase> stateCases()
{
    return {
        { "Empty", {} },
        { "EveryByteValue", everyByteValue() },
        { "FourMegabytes", randomBytes (4 * 1024 * 1024, 9) },
    };
}

// gtest calls this to print a parameter, so failures show the case's name rather than a dump of
// its bytes.
void PrintTo (const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class StateEchoState : public TestPlugins, public testing::WithParamInterface<StateCase>
{
};

TEST_P (StateEchoState, HandsBackExactlyTheBytesItWasGiven)
{
    const auto& expected = GetParam().bytes;
    const auto instance = load (TARSOMA_STATEECHO_VST3_PATH);
    ASSERT_NE (instance, nullptr);

    setVst3ComponentState (*instance, expected);

    EXPECT_TRUE (holds (*instance, expected));
}

// Goes through the hosting's own getStateInformation and setStateInformation rather than setting
// the component state directly on the second instance, then checks that saving the restored
// instance gives back the very same host block, so a save, load and save cycle is stable.
TEST_P (StateEchoState, ASavedStateRestoresAnotherInstanceByteForByte)
{
    const auto& expected = GetParam().bytes;
    const auto saved = load (TARSOMA_STATEECHO_VST3_PATH);
    ASSERT_NE (saved, nullptr);
    setVst3ComponentState (*saved, expected);

    // The host's own save and load: the hosting's whole state, as a graph document keeps it.
    juce::MemoryBlock hostState;
    saved->getStateInformation (hostState);

    const auto restored = load (TARSOMA_STATEECHO_VST3_PATH);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (hostState.getData(), (int) hostState.getSize());

    EXPECT_TRUE (holds (*restored, expected));

    juce::MemoryBlock restoredHostState;
    restored->getStateInformation (restoredHostState);
    EXPECT_TRUE (restoredHostState == hostState);
}

// The generator turns each case into a test name such as
// Bytes/StateEchoState.HandsBackExactlyTheBytesItWasGiven/Empty; names must stay alphanumeric for
// gtest to accept them.
INSTANTIATE_TEST_SUITE_P (Bytes, StateEchoState, testing::ValuesIn (stateCases()), [] (const auto& info) {
    return std::string (info.param.name);
});

TEST_F (TestPlugins, StateEchoReplacesItsBytesWithEachNewState)
{
    const auto instance = load (TARSOMA_STATEECHO_VST3_PATH);
    ASSERT_NE (instance, nullptr);

    // 1000 bytes followed by 10: if the new state only overwrote the front of the old one, holds
    // would see 1000 bytes rather than 10.
    setVst3ComponentState (*instance, randomBytes (1000, 1));
    const auto shorter = randomBytes (10, 2);
    setVst3ComponentState (*instance, shorter);

    EXPECT_TRUE (holds (*instance, shorter));
}

// The framework's VST3 wrapper passes no empty state on, so an empty one changes nothing.
TEST_F (TestPlugins, StateEchoKeepsItsBytesWhenAnEmptyStateIsRestored)
{
    const auto instance = load (TARSOMA_STATEECHO_VST3_PATH);
    ASSERT_NE (instance, nullptr);

    // 100 bytes are set, then an empty state; the 100 bytes must still be there.
    const auto held = randomBytes (100, 4);
    setVst3ComponentState (*instance, held);
    setVst3ComponentState (*instance, {});

    EXPECT_TRUE (holds (*instance, held));
}

TEST_F (TestPlugins, StateEchoPassesAudioThroughScaledByItsGain)
{
    const auto instance = load (TARSOMA_STATEECHO_VST3_PATH);
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getMainBusNumInputChannels(), 2);
    ASSERT_EQ (instance->getMainBusNumOutputChannels(), 2);
    instance->prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    const auto input = noise (2, blockSize, 3);

    // Processing works in place, so a copy is processed and the original input stays for
    // comparison; with the default gain the output must equal the input exactly, not just closely.
    auto unchanged = input;
    instance->processBlock (unchanged, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (unchanged.getSample (channel, i), input.getSample (channel, i)) << channel << ", " << i;

    // Found by display name, truncated at 64 characters; if several parameters matched, the last
    // one would win, and none leaves it null for the assertion below.
    juce::AudioProcessorParameter* gain = nullptr;

    for (auto* parameter : instance->getParameters())
        if (parameter->getName (64) == "Gain")
            gain = parameter;

    ASSERT_NE (gain, nullptr);
    // Both values are normalised. The check below expects output at half the input, so it relies
    // on normalised 0.5 meaning a gain of 0.5: a sample of 0.8 must come out as 0.4, within
    // ASSERT_FLOAT_EQ's few units of rounding.
    EXPECT_EQ (gain->getValue(), 1.0f);
    gain->setValueNotifyingHost (0.5f);

    auto halved = input;
    instance->processBlock (halved, midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            ASSERT_FLOAT_EQ (halved.getSample (channel, i), 0.5f * input.getSample (channel, i)) << channel << ", " << i;

    instance->releaseResources();
}

//==============================================================================
Layout busFussyLayout (const Set& input, const Set& sidechain, const Set& output, const Set& aux)
{
    // Bus order is main input then sidechain, main output then aux, matching the names checked in
    // the test below.
    Layout layout;
    layout.inputBuses = { input, sidechain };
    layout.outputBuses = { output, aux };
    return layout;
}

TEST_F (TestPlugins, BusFussyHasItsFourBusesWithTheirDefaultLayouts)
{
    const auto instance = load (TARSOMA_BUSFUSSY_VST3_PATH);
    ASSERT_NE (instance, nullptr);

    // Asserted first so that the getBus calls with indices 0 and 1 never get a null bus.
    ASSERT_EQ (instance->getBusCount (true), 2);
    ASSERT_EQ (instance->getBusCount (false), 2);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (false, 1)->getName(), "Aux");

    EXPECT_TRUE (instance->getBusesLayout() == busFussyLayout (Set::stereo(), Set::mono(), Set::stereo(), Set::stereo()));
}

TEST_F (TestPlugins, BusFussyNeitherAddsNorRemovesBuses)
{
    const auto instance = load (TARSOMA_BUSFUSSY_VST3_PATH);
    ASSERT_NE (instance, nullptr);

    // For each direction, asking, adding and removing must all refuse, and the count must stay at
    // two afterwards.
    for (const auto isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "inputs" : "outputs");
        EXPECT_FALSE (instance->canAddBus (isInput));
        EXPECT_FALSE (instance->canRemoveBus (isInput));
        EXPECT_FALSE (instance->addBus (isInput));
        EXPECT_FALSE (instance->removeBus (isInput));
        EXPECT_EQ (instance->getBusCount (isInput), 2);
    }
}

struct LayoutCase
{
    const char* name;
    Layout layout;
    // The result expected from both checkBusesLayoutSupported and setBusesLayout.
    bool supported;
};

// The cases accept matching stereo or 5.1 main buses, a mono or stereo sidechain, a mono or stereo
// aux, and any bus disabled; they reject a mono, LCR or discrete main, mismatched main input and
// output, a 5.1 sidechain and an LCR aux.
std::vector<LayoutCase> layoutCases()
{
    const auto mono = Set::mono();
    const auto stereo = Set::stereo();
    const auto surround = Set::create5point1();
    const auto off = Set::disabled();

    return {
        { "Default", busFussyLayout (stereo, mono, stereo, stereo), true },
        { "StereoSidechainMonoAux", busFussyLayout (stereo, stereo, stereo, mono), true },
        { "SurroundMain", busFussyLayout (surround, mono, surround, stereo), true },
        { "SideBusesDisabled", busFussyLayout (stereo, off, stereo, off), true },
        { "MonoMain", busFussyLayout (mono, mono, mono, stereo), false },
        { "LcrMain", busFussyLayout (Set::createLCR(), mono, Set::createLCR(), stereo), false },
        { "StereoInSurroundOut", busFussyLayout (stereo, mono, surround, stereo), false },
        { "SurroundInStereoOut", busFussyLayout (surround, mono, stereo, stereo), false },
        { "SurroundSidechain", busFussyLayout (stereo, surround, stereo, stereo), false },
        { "LcrAux", busFussyLayout (stereo, mono, stereo, Set::createLCR()), false },
        { "DiscreteMain", busFussyLayout (Set::discreteChannels (2), mono, Set::discreteChannels (2), stereo), false },
        { "MainInputDisabled", busFussyLayout (off, mono, stereo, stereo), true },
        { "MainOutputDisabled", busFussyLayout (stereo, mono, off, stereo), true },
        { "EveryBusDisabled", busFussyLayout (off, off, off, off), true },
        // Through VST3 the disabled input is checked as the stereo it last had, against 5.1.
        { "MainInputDisabledSurroundOut", busFussyLayout (off, mono, surround, stereo), false },
    };
}

void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class BusFussyLayouts : public TestPlugins, public testing::WithParamInterface<LayoutCase>
{
};

TEST_P (BusFussyLayouts, AcceptsExactlyTheDocumentedLayouts)
{
    const auto& c = GetParam();
    const auto instance = load (TARSOMA_BUSFUSSY_VST3_PATH);
    ASSERT_NE (instance, nullptr);
    const auto before = instance->getBusesLayout();

    // Checking and setting must agree, and a refused layout must leave the whole layout as it was
    // before, not partly applied; an accepted one must be taken exactly.
    EXPECT_EQ (instance->checkBusesLayoutSupported (c.layout), c.supported);
    EXPECT_EQ (instance->setBusesLayout (c.layout), c.supported);
    EXPECT_TRUE (instance->getBusesLayout() == (c.supported ? c.layout : before));
}

INSTANTIATE_TEST_SUITE_P (Layouts, BusFussyLayouts, testing::ValuesIn (layoutCases()), [] (const auto& info) {
    return std::string (info.param.name);
});

// Four channels cover both directions: the input's channel 2 carries sidechain noise and channel 3
// noise with no input bus, yet output channels 2 and 3, the aux pair, must come back silent.
TEST_F (TestPlugins, BusFussyPassesTheMainBusAndSilencesTheAux)
{
    const auto instance = load (TARSOMA_BUSFUSSY_VST3_PATH);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);

    // Inputs: main 0-1, sidechain 2; outputs: main 0-1, aux 2-3.
    const auto input = noise (4, blockSize, 5);
    auto buffer = input;
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);

    for (int i = 0; i < blockSize; ++i)
    {
        // Exact equality: the main pair must pass through untouched, not merely close to the
        // input.
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i)) << i;
    }

    // A magnitude of zero over the whole block means every sample on the channel is zero.
    EXPECT_EQ (buffer.getMagnitude (2, 0, blockSize), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, blockSize), 0.0f);

    instance->releaseResources();
}
} // namespace
