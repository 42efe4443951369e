// The built Velunda.vst3, loaded through JUCE's VST3 hosting exactly as a host loads it: nothing of
// the plug-in's own code is linked into this program.

#include "TestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
constexpr double testRate = 48000.0;
constexpr int testBlock = 512;

/** The VST3 parameter id that JUCE's wrapper derives from a parameter's string id. */
juce::String vst3IdOf (const juce::String& id)
{
    return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

struct ExpectedParameter
{
    juce::String id;
    float defaultValue; // normalised
};

std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> list;

    for (int n = 0; n < 6; ++n)
    {
        const auto slot = juce::String (n);
        list.push_back ({ "UseAutoGain_" + slot, 0.0f });
        list.push_back ({ "Gain_" + slot, 0.5f });
        list.push_back ({ "ReqTransBand_" + slot, (2.0f - 0.5f) / 44.5f });
        list.push_back ({ "ReqAtten_" + slot, (206.91f - 49.0f) / 169.0f });
        list.push_back ({ "ReqPhase_" + slot, 0.0f });
    }

    list.push_back ({ "FilterIndex", 0.0f });
    list.push_back ({ "MasterTrim", 0.5f });
    list.push_back ({ "TransitionBand", 0.5f });
    list.push_back ({ "StopBand", 0.5f });
    list.push_back ({ "Bypass", 0.0f });
    return list;
}

class Vst3Hosting : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, VELUNDA_VST3_PATH);
        ASSERT_EQ (types.size(), 1) << VELUNDA_VST3_PATH;
        description = *types[0];

        juce::String error;
        instance = format.createInstanceFromDescription (description, testRate, testBlock, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();

        // Lets whatever the hosting posted while tearing the plug-in down run before the next test.
        pumpFor (20);
    }

    /** Runs noise through the prepared instance; true when every output sample is zero. */
    bool outputIsSilent (int numChannels)
    {
        juce::MidiBuffer midi;

        for (int block = 0; block < 4; ++block)
        {
            auto buffer = noise (numChannels, testBlock, block + 1);
            instance->processBlock (buffer, midi);

            for (int ch = 0; ch < numChannels; ++ch)
                if (buffer.getMagnitude (ch, 0, testBlock) != 0.0f)
                    return false;
        }

        return true;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_F (Vst3Hosting, DescribesItselfAsAStereoEffect)
{
    EXPECT_EQ (description.name, "Velunda");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    EXPECT_EQ (instance->getName(), "Velunda");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
}

TEST_F (Vst3Hosting, TellsTheHostTheVersionTheEditorShows)
{
    // The editor reads "v 1.2.5" (EditorTest); both come from the project's one version.
    EXPECT_EQ (description.version, "1.2.5");
}

TEST_F (Vst3Hosting, ShowsTheParametersInOrderThenTheHostsBypass)
{
    const auto expected = expectedParameters();
    const auto& parameters = instance->getParameters();

    // The wrapper adds the host's own bypass after the plug-in's 35, since "Bypass" is not one.
    ASSERT_EQ (parameters.size(), 36);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (100), expected[i].id);
        EXPECT_EQ (parameter->getParameterID(), vst3IdOf (expected[i].id));
        EXPECT_NEAR (parameter->getValue(), expected[i].defaultValue, 1e-6f);
        EXPECT_NE (parameter, instance->getBypassParameter());
    }

    auto* hostBypass = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[35]);
    ASSERT_NE (hostBypass, nullptr);
    EXPECT_EQ (hostBypass, instance->getBypassParameter());
    EXPECT_EQ (hostBypass->getParameterID(), juce::String (0x62797073u)); // 'byps'
}

TEST_F (Vst3Hosting, AcceptsMatchingLayoutsAndRefusesMismatchedOnes)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input, output;
        bool supported;
    };

    const Case cases[] = {
        { "mono", Set::mono(), Set::mono(), true },
        { "5.1", Set::create5point1(), Set::create5point1(), true },
        { "stereo in, mono out", Set::stereo(), Set::mono(), false },
        { "mono in, stereo out", Set::mono(), Set::stereo(), false },
        { "5.1 in, stereo out", Set::create5point1(), Set::stereo(), false },
        { "stereo", Set::stereo(), Set::stereo(), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = instance->getBusesLayout();
        const juce::AudioProcessor::BusesLayout layout { { c.input }, { c.output } };

        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), c.supported);
        EXPECT_EQ (instance->setBusesLayout (layout), c.supported);
        EXPECT_TRUE (instance->getBusesLayout() == (c.supported ? layout : before));
    }
}

TEST_F (Vst3Hosting, IsSilentWithoutAFilter)
{
    instance->prepareToPlay (testRate, testBlock);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_TRUE (outputIsSilent (2));
    instance->releaseResources();

    // The same in 5.1, where every channel comes through the plug-in.
    const juce::AudioProcessor::BusesLayout surround { { juce::AudioChannelSet::create5point1() },
                                                       { juce::AudioChannelSet::create5point1() } };
    ASSERT_TRUE (instance->setBusesLayout (surround));
    instance->prepareToPlay (44100.0, testBlock);
    EXPECT_TRUE (outputIsSilent (6));
    instance->releaseResources();
}
// A host's process may hold other plug-ins built on the same framework, loaded before Velunda and
// deleted again, as the test plug-in is here; Velunda's framework must stay its own, never bound
// to the objects of theirs that the dynamic loader shares between libraries.
TEST (Vst3HostingAfterAnotherPlugin, CreatesUsesDeletesAndCreatesVelundaAgain)
{
    juce::VST3PluginFormat format;
    const auto create = [&format] (const juce::String& path) -> std::unique_ptr<juce::AudioPluginInstance> {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, path);

        if (types.size() != 1)
            return {};

        juce::String error;
        return format.createInstanceFromDescription (*types[0], testRate, testBlock, error);
    };

    {
        auto other = create (TARSOMA_STATEECHO_VST3_PATH);
        ASSERT_NE (other, nullptr) << TARSOMA_STATEECHO_VST3_PATH;
        setVst3ComponentState (*other, randomBytes ((size_t) 1000, (juce::int64) 1));
        juce::MemoryBlock state;
        other->getStateInformation (state);
    }

    pumpFor (20);

    juce::MemoryBlock first;

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("instance " + std::to_string (round + 1));
        auto velunda = create (VELUNDA_VST3_PATH);
        ASSERT_NE (velunda, nullptr) << VELUNDA_VST3_PATH;

        juce::MemoryBlock state;
        velunda->getStateInformation (state);
        EXPECT_GT (state.getSize(), 0u);

        if (round == 0)
            first = state;
        else
            EXPECT_EQ (state, first);

        velunda->prepareToPlay (testRate, testBlock);
        auto buffer = noise (2, testBlock, round + 1);
        juce::MidiBuffer midi;
        velunda->processBlock (buffer, midi);
        velunda->releaseResources();

        velunda.reset();
        pumpFor (20);
    }
}

} // namespace
