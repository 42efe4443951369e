// LV2 plug-ins with CV (control voltage) ports, Debian's fomp ones, and plug-ins whose inputs are
// marked for the same speakers, x42's cross-fader: the framework's LV2 hosting gives those ports
// no buffer, so each of them would bring the host down once audio runs. The document refuses them
// where it creates plug-ins, with an alert; a graph file keeps their nodes unplayed, and everything
// else plays.

#include "HostTestSupport.h"
#include "formats/InternalPluginFormat.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace host_testing;

namespace
{
/** Every plug-in of Debian's fomp with a CV port, with its name, as its LV2 data gives them. */
const std::pair<const char*, const char*> fompWithCvPorts[] {
    { "http://drobilla.net/plugins/fomp/cs_phaser1", "CS Phaser 1" },
    { "http://drobilla.net/plugins/fomp/mvchpf1", "Moog High-Pass Filter 1" },
    { "http://drobilla.net/plugins/fomp/mvclpf1", "Moog Low-Pass Filter 1" },
    { "http://drobilla.net/plugins/fomp/mvclpf2", "Moog Low-Pass Filter 2" },
    { "http://drobilla.net/plugins/fomp/mvclpf3", "Moog Low-Pass Filter 3" },
    { "http://drobilla.net/plugins/fomp/mvclpf4", "Moog Low-Pass Filter 4" },
    { "http://drobilla.net/plugins/fomp/pulse_vco", "Pulse VCO" },
    { "http://drobilla.net/plugins/fomp/rec_vco", "Rec VCO" },
    { "http://drobilla.net/plugins/fomp/saw_vco", "Saw VCO" },
};

/** A fomp plug-in with audio and control ports only. */
constexpr const char* fompAutoWahUri = "http://drobilla.net/plugins/fomp/autowah";

/** Plug-ins with two inputs, or two outputs, outside any port group marked for one speaker. */
const std::pair<const char*, const char*> pluginsWithPortsOnOneChannel[] {
    { "http://gareus.org/oss/lv2/xfade", "Stereo DJ X-Fade" },
};

/** A plug-in with a stereo pair of inputs and one of outputs, marked left and right. */
constexpr const char* x42StereoRoutingUri = "http://gareus.org/oss/lv2/stereoroute";

juce::String refusalFor (const juce::String& name)
{
    return "\"" + name + "\" has CV (control voltage) ports, which Tarsoma cannot feed. "
           + "It would crash the host as soon as audio runs, so it is not loaded.";
}

juce::String sharedChannelRefusalFor (const juce::String& name)
{
    return "\"" + name + "\" marks two of its audio inputs or outputs for the same channel, which Tarsoma cannot connect. "
           + "It would crash the host as soon as audio runs, so it is not loaded.";
}

juce::String alertText()
{
    const auto alerts = visibleAlerts();
    return alerts.size() == 1 ? alerts[0]->getDescription() : juce::String();
}

/** Runs a few blocks through the graph, an impulse first; true if every sample that came out is a number. */
bool playsThrough (juce::AudioProcessorGraph& graph)
{
    graph.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto finite = true;

    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();

        if (block == 0)
            buffer.setSample (0, 0, 1.0f);

        graph.processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
    }

    graph.releaseResources();
    return finite;
}

class Lv2RefusedPorts : public testing::Test
{
protected:
    void SetUp() override
    {
        document = host.makeGraph();
        prepareStereo (document->graph);
    }

    void TearDown() override
    {
        document.reset();
        EXPECT_TRUE (visibleAlerts().isEmpty());
    }

    HostEnvironment host;
    std::unique_ptr<PluginGraph> document;
};
} // namespace

TEST_F (Lv2RefusedPorts, EachFompPluginWithCvPortsIsRefusedWhereItIsAddedWithAnAlert)
{
    for (const auto& [uri, name] : fompWithCvPorts)
    {
        // The menus, the side panel and dropped plug-in files all add plug-ins this way.
        document->addPluginAt (PluginChoice (host.lv2 (uri)), { 0.5, 0.5 });
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return alertText().contains (name); })) << uri;
        EXPECT_EQ (alertText(), "Couldn't create plugin. " + refusalFor (name));

        runPostedCalls();
        EXPECT_EQ (document->graph.getNumNodes(), 2) << uri;
        EXPECT_EQ (document->createInstanceNow (PluginChoice (host.lv2 (uri))), nullptr) << uri;
    }

    // One without CV ports is added as any plug-in is.
    document->addPluginAt (PluginChoice (host.lv2 (fompAutoWahUri)), { 0.5, 0.5 });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == 3; }));
    EXPECT_TRUE (playsThrough (document->graph));
}

TEST_F (Lv2RefusedPorts, EachPluginWithInputsOrOutputsOnOneChannelIsRefusedWhereItIsAddedWithAnAlert)
{
    for (const auto& [uri, name] : pluginsWithPortsOnOneChannel)
    {
        document->addPluginAt (PluginChoice (host.lv2 (uri)), { 0.5, 0.5 });
        ASSERT_TRUE (testing_support::pumpUntil ([&] { return alertText().contains (name); })) << uri;
        EXPECT_EQ (alertText(), "Couldn't create plugin. " + sharedChannelRefusalFor (name));

        runPostedCalls();
        EXPECT_EQ (document->graph.getNumNodes(), 2) << uri;
        EXPECT_EQ (document->createInstanceNow (PluginChoice (host.lv2 (uri))), nullptr) << uri;
    }

    // Ports marked left and right once in each direction are added as any plug-in is.
    document->addPluginAt (PluginChoice (host.lv2 (x42StereoRoutingUri)), { 0.5, 0.5 });
    ASSERT_TRUE (testing_support::pumpUntil ([&] { return document->graph.getNumNodes() == 3; }));
    EXPECT_TRUE (playsThrough (document->graph));
}

TEST_F (Lv2RefusedPorts, AGraphFileKeepsItsPluginsWithCvPortsUnplayedAndPlaysTheRest)
{
    const InternalPluginFormat internal;
    const auto& io = internal.getDescriptions();

    const auto filter = [] (int uid, const juce::PluginDescription& description) {
        auto xml = std::make_unique<juce::XmlElement> ("FILTER");
        xml->setAttribute ("uid", uid);
        xml->setAttribute ("x", 0.5);
        xml->setAttribute ("y", 0.5);
        xml->addChildElement (description.createXml().release());
        return xml;
    };

    juce::XmlElement root ("FILTERGRAPH");
    root.addChildElement (filter (1, io[0]).release());
    root.addChildElement (filter (2, host.lv2 (fompWithCvPorts[2].first)).release());
    root.addChildElement (filter (3, host.lv2 (mdaDelayUri)).release());
    root.addChildElement (filter (4, host.lv2 (fompWithCvPorts[8].first)).release());
    root.addChildElement (filter (5, io[1]).release());

    // Audio Input -> Moog Low-Pass Filter 1 -> mda Delay -> Saw VCO -> Audio Output, and the
    // delay straight to the output too.
    const std::pair<int, int> wires[] { { 1, 2 }, { 2, 3 }, { 1, 3 }, { 3, 4 }, { 4, 5 }, { 3, 5 } };

    for (const auto& [source, destination] : wires)
        addStereoConnections (root, source, destination);

    const auto file = host.folder.file ("cv.filtergraph");
    ASSERT_TRUE (root.writeTo (file));
    ASSERT_TRUE (document->loadFrom (file, false).wasOk());

    auto& graph = document->graph;
    EXPECT_EQ (graph.getNumNodes(), 3);

    for (const auto uid : { 1u, 3u, 5u })
        EXPECT_NE (graph.getNodeForId (PluginGraph::NodeID { uid }), nullptr) << uid;

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_TRUE (graph.isConnected ({ { PluginGraph::NodeID { 1 }, channel }, { PluginGraph::NodeID { 3 }, channel } }));
        EXPECT_TRUE (graph.isConnected ({ { PluginGraph::NodeID { 3 }, channel }, { PluginGraph::NodeID { 5 }, channel } }));
    }

    EXPECT_EQ (graph.getConnections().size(), 4u);
    EXPECT_TRUE (playsThrough (graph));

    // Saving keeps them and all their wires.
    const auto saved = document->writeGraphXml();
    EXPECT_EQ (saved->getNumChildElements(), root.getNumChildElements());

    for (const auto uid : { 2, 4 })
    {
        const auto* filter = saved->getChildByAttribute ("uid", juce::String (uid));
        ASSERT_NE (filter, nullptr) << uid;
        EXPECT_TRUE (filter->isEquivalentTo (root.getChildByAttribute ("uid", juce::String (uid)), false)) << uid;
    }

    // One alert names both plug-ins left unplayed.
    ASSERT_TRUE (testing_support::pumpUntil ([] { return visibleAlerts().size() == 1; }));
    EXPECT_EQ (alertText(), "Couldn't create plugin. " + refusalFor (fompWithCvPorts[2].second) + "\n"
                                + refusalFor (fompWithCvPorts[8].second)
                                + "\n\nNodes that could not be created are kept as the file holds them and saved with the graph, so that "
                                  "it opens whole where their plug-ins can be created.");
}
