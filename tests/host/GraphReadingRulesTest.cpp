// How a graph file is read: letter case, missing and repeated elements and attributes,
// connections the graph cannot make, bus layouts and states, and descriptions that have aged.

#include "HostTestSupport.h"
#include "formats/InternalPluginFormat.h"

#include <gtest/gtest.h>

using namespace host_testing;
using Set = juce::AudioChannelSet;

namespace
{
juce::String pluginXml (const juce::PluginDescription& description, const juce::String& tag = "PLUGIN")
{
    auto xml = description.createXml();
    xml->setTagName (tag);
    return xml->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

juce::String filterXml (const juce::String& attributes, const juce::String& children, const juce::String& tag = "FILTER")
{
    return "<" + tag + " " + attributes + ">" + children + "</" + tag + ">";
}

juce::String connectionXml (int src, int srcChannel, int dst, int dstChannel, const juce::String& tag = "CONNECTION")
{
    return "<" + tag + " srcFilter=\"" + juce::String (src) + "\" srcChannel=\"" + juce::String (srcChannel) + "\" dstFilter=\""
           + juce::String (dst) + "\" dstChannel=\"" + juce::String (dstChannel) + "\"/>";
}

juce::String busesXml (const juce::String& inputs, const juce::String& outputs)
{
    auto text = juce::String ("<LAYOUT>");

    if (inputs != "none")
        text << "<INPUTS>" << inputs << "</INPUTS>";

    if (outputs != "none")
        text << "<OUTPUTS>" << outputs << "</OUTPUTS>";

    return text + "</LAYOUT>";
}

juce::String bus (int index, const juce::String& layout)
{
    return "<BUS index=\"" + juce::String (index) + "\" layout=\"" + layout + "\"/>";
}

class GraphReading : public testing::Test
{
protected:
    void SetUp() override
    {
        document = host.makeGraph();
        prepareStereo (document->graph);
    }

    void load (const juce::String& body, const juce::String& root = "FILTERGRAPH")
    {
        const auto file = writeFile (host.folder.file ("rules.filtergraph"), "<" + root + ">" + body + "</" + root + ">");
        ASSERT_TRUE (document->loadDocument (file).wasOk());
        runPostedCalls();
    }

    juce::AudioProcessorGraph::Node* node (int uid) const
    {
        return document->graph.getNodeForId (PluginGraph::NodeID { (juce::uint32) uid });
    }

    HostEnvironment host;
    std::unique_ptr<PluginGraph> document;
    const InternalPluginFormat internal;
    const juce::PluginDescription input = internal.getDescriptions()[0];
    const juce::PluginDescription output = internal.getDescriptions()[1];
};
} // namespace

TEST_F (GraphReading, IgnoresTheLetterCaseOfTagsButNotOfAttributes)
{
    load (filterXml ("uid=\"3\" x=\"0.25\" y=\"0.75\"", pluginXml (input) + "<state>0.</state>", "filter")
              + filterXml ("UID=\"9\" x=\"0.5\" y=\"0.5\"", pluginXml (output), "Filter") + connectionXml (3, 0, 1, 0, "connection"),
          "filtergraph");

    ASSERT_EQ (document->graph.getNumNodes(), 2);
    ASSERT_NE (node (3), nullptr);
    EXPECT_EQ (document->getNodePosition (node (3)->nodeID), juce::Point<double> (0.25, 0.75));
    EXPECT_EQ (node (9), nullptr) << "UID is not uid: the graph chooses the id";

    const auto* outputNode = findNode (document->graph, "Audio Output");
    ASSERT_NE (outputNode, nullptr);
    EXPECT_EQ (document->getNodePosition (outputNode->nodeID), juce::Point<double> (0.5, 0.5));

    // JUCE's description reader ignores the case of PLUGIN too; a FILTER without one is skipped.
    load (filterXml ("uid=\"3\"", pluginXml (input, "plugin")) + filterXml ("uid=\"4\"", "<STATE>0.</STATE>"));
    EXPECT_EQ (document->graph.getNumNodes(), 1);
    EXPECT_NE (node (3), nullptr);
}

TEST_F (GraphReading, FillsInWhatIsMissingAndDropsWhatIsRepeated)
{
    load (filterXml ("uid=\"5\"", pluginXml (input)) + filterXml ("uid=\"5\" x=\"0.5\"", pluginXml (output))
          + filterXml ("uid=\"6\" useARA=\" yes\"", pluginXml (output)));

    ASSERT_EQ (document->graph.getNumNodes(), 2);
    EXPECT_EQ (node (5)->getProcessor()->getName(), "Audio Input");
    EXPECT_EQ (document->getNodePosition (node (5)->nodeID), juce::Point<double>());
    EXPECT_FALSE ((bool) node (5)->properties["useARA"]);
    EXPECT_TRUE ((bool) node (6)->properties["useARA"]);
}

TEST_F (GraphReading, SkipsConnectionsTheGraphCannotMake)
{
    load (filterXml ("uid=\"1\"", pluginXml (input)) + filterXml ("uid=\"2\"", pluginXml (output)) + connectionXml (1, 0, 2, 0)
          + connectionXml (1, 0, 2, 0) // listed twice
          + connectionXml (1, 1, 9, 1) // no such node
          + connectionXml (1, 7, 2, 1) // no such channel
          + connectionXml (1, 1, 2, juce::AudioProcessorGraph::midiChannelIndex) // audio into MIDI
          + "<CONNECTION/>");

    const std::vector<juce::AudioProcessorGraph::Connection> expected { { { PluginGraph::NodeID { 1 }, 0 },
                                                                          { PluginGraph::NodeID { 2 }, 0 } } };
    EXPECT_EQ (document->graph.getConnections(), expected);
}

TEST_F (GraphReading, ReadsBusLayoutsAsFarAsThePluginAllows)
{
    const auto velunda = pluginXml (host.velunda());
    const auto fivePointOne = Set::create5point1().getSpeakerArrangementAsString();

    struct Case
    {
        const char* name;
        juce::String layout;
        Set expectedInput, expectedOutput;
    };

    const Case cases[] = {
        { "mono both ways", busesXml (bus (0, "C"), bus (0, "C")), Set::mono(), Set::mono() },
        { "5.1 both ways", busesXml (bus (0, fivePointOne), bus (0, fivePointOne)), Set::create5point1(), Set::create5point1() },
        // A bus the plug-in cannot add ends its direction: the inputs stay stereo, and the plug-in
        // refuses stereo in with mono out.
        { "a bus beyond the plug-in's", busesXml (bus (3, "C") + bus (0, "C"), bus (0, "C")), Set::stereo(), Set::stereo() },
        { "a negative bus index", busesXml (bus (-1, "C") + bus (0, "C"), bus (0, "C")), Set::stereo(), Set::stereo() },
        // No INPUTS: the plug-in is asked to remove its input bus, which it refuses.
        { "outputs only", busesXml ("none", bus (0, "C")), Set::stereo(), Set::stereo() },
        { "an empty layout keeps the bus's set", busesXml (bus (0, ""), bus (0, "")), Set::stereo(), Set::stereo() },
        { "words that name no channel", busesXml (bus (0, "disabled"), bus (0, "C nonsense")), Set::stereo(), Set::stereo() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load (filterXml ("uid=\"8\"", velunda + "<STATE>0.</STATE>" + c.layout));
        ASSERT_NE (node (8), nullptr);

        const auto layout = node (8)->getProcessor()->getBusesLayout();
        EXPECT_EQ (layout.inputBuses.size(), 1);
        EXPECT_EQ (layout.outputBuses.size(), 1);
        EXPECT_EQ (layout.getMainInputChannelSet(), c.expectedInput);
        EXPECT_EQ (layout.getMainOutputChannelSet(), c.expectedOutput);
    }
}

TEST_F (GraphReading, OpensADescriptionThatMatchesOnlyByFormatAndIdThroughTheKnownList)
{
    auto aged = host.velunda();
    aged.fileOrIdentifier = "/plug-ins/that/moved/Velunda.vst3";
    aged.name = "Velunda (old)";
    aged.version = "0.1";
    const auto body = filterXml ("uid=\"4\"", pluginXml (aged));

    load (body);
    EXPECT_EQ (document->graph.getNumNodes(), 0);

    host.knownPlugins.addType (host.velunda());
    load (body);
    ASSERT_NE (node (4), nullptr);
    EXPECT_EQ (node (4)->getProcessor()->getName(), "Velunda");
}

TEST_F (GraphReading, ReadsBusFussysBusesWithoutAddingOrRemovingAny)
{
    const auto fussy = pluginXml (host.vst3 (TARSOMA_BUSFUSSY_VST3_PATH));
    const auto five = Set::create5point1().getSpeakerArrangementAsString();

    struct Case
    {
        const char* name;
        juce::String layout;
        Set mainIn, sidechain, mainOut, aux;
    };

    const Case cases[] = {
        { "every bus named", busesXml (bus (0, five) + bus (1, "disabled"), bus (0, five) + bus (1, "C")), Set::create5point1(),
          Set::disabled(), Set::create5point1(), Set::mono() },
        // The plug-in refuses a third input bus: the inputs' reading ends there, and the outputs
        // are still read.
        { "an input bus beyond the plug-in's", busesXml (bus (2, "C") + bus (1, "disabled"), bus (1, "C")), Set::stereo(), Set::mono(),
          Set::stereo(), Set::mono() },
        // Fewer buses named than it has: it refuses to remove the others, which keep their sets.
        { "only the main buses", busesXml (bus (0, "L R"), bus (0, "L R")), Set::stereo(), Set::mono(), Set::stereo(), Set::stereo() },
        { "outputs only", busesXml ("none", bus (1, "C")), Set::stereo(), Set::mono(), Set::stereo(), Set::mono() },
        // A layout it refuses as a whole leaves it as it was.
        { "a mono main pair", busesXml (bus (0, "C"), bus (0, "C")), Set::stereo(), Set::mono(), Set::stereo(), Set::stereo() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        load (filterXml ("uid=\"2\"", fussy + c.layout));
        ASSERT_NE (node (2), nullptr);

        const auto layout = node (2)->getProcessor()->getBusesLayout();
        ASSERT_EQ (layout.inputBuses.size(), 2);
        ASSERT_EQ (layout.outputBuses.size(), 2);
        EXPECT_EQ (layout.inputBuses[0], c.mainIn);
        EXPECT_EQ (layout.inputBuses[1], c.sidechain);
        EXPECT_EQ (layout.outputBuses[0], c.mainOut);
        EXPECT_EQ (layout.outputBuses[1], c.aux);
    }
}

TEST_F (GraphReading, AStateWithoutADotGivesNoBytes)
{
    const auto echo = pluginXml (host.vst3 (TARSOMA_STATEECHO_VST3_PATH));
    load (filterXml ("uid=\"1\"", echo + "<STATE>no dot here</STATE>") + filterXml ("uid=\"2\"", echo + "<STATE>3.PV0.</STATE>"));

    for (const int uid : { 1, 2 })
    {
        ASSERT_NE (node (uid), nullptr);
        const auto bytes = testing_support::vst3ProcessorState (testing_support::vst3ComponentState (*node (uid)->getProcessor()));
        EXPECT_EQ (bytes.value_or (juce::MemoryBlock ("x", 1)).getSize(), 0u) << uid;
    }
}

TEST_F (GraphReading, KeepsTheWiresOfTheBuiltInNodesWhileTheDeviceLacksTheirChannels)
{
    // No audio device: the built-in nodes have no channels at all.
    document->graph.releaseResources();
    document->graph.setPlayConfigDetails (0, 0, sampleRate, blockSize);
    document->graph.prepareToPlay (sampleRate, blockSize);

    load (filterXml ("uid=\"1\"", pluginXml (input)) + filterXml ("uid=\"2\"", pluginXml (output)) + connectionXml (1, 0, 2, 0)
          + connectionXml (1, 1, 2, 1) + connectionXml (1, 7, 2, 1) // for a device of eight inputs
          + connectionXml (1, 300, 2, 0) // more channels than the host asks any device for
          + connectionXml (1, 0, 2, juce::AudioProcessorGraph::midiChannelIndex)); // audio into MIDI

    const auto savedConnections = [this] {
        juce::StringArray lines;
        const auto xml = document->writeGraphXml();

        for (const auto* e : xml->getChildWithTagNameIterator ("CONNECTION"))
            lines.add (e->getStringAttribute ("srcFilter") + ":" + e->getStringAttribute ("srcChannel") + ">"
                       + e->getStringAttribute ("dstFilter") + ":" + e->getStringAttribute ("dstChannel"));

        lines.sort (false);
        return lines.joinIntoString (" ");
    };

    EXPECT_TRUE (document->graph.getConnections().empty());
    EXPECT_EQ (savedConnections(), "1:0>2:0 1:1>2:1 1:7>2:1") << "the next save keeps the wires";
    EXPECT_FALSE (document->hasChangedSinceSaved());

    // A stereo device starts: the wires it can carry are made, and the document is as it was.
    prepareStereo (document->graph);
    runPostedCalls();

    const std::vector<juce::AudioProcessorGraph::Connection> stereo {
        { { PluginGraph::NodeID { 1 }, 0 }, { PluginGraph::NodeID { 2 }, 0 } },
        { { PluginGraph::NodeID { 1 }, 1 }, { PluginGraph::NodeID { 2 }, 1 } }
    };
    EXPECT_EQ (document->graph.getConnections(), stereo);
    EXPECT_EQ (savedConnections(), "1:0>2:0 1:1>2:1 1:7>2:1");
    EXPECT_FALSE (document->hasChangedSinceSaved());

    // A waiting wire goes with its node.
    document->graph.removeNode (PluginGraph::NodeID { 1 });
    runPostedCalls();
    EXPECT_EQ (savedConnections(), "");
    EXPECT_TRUE (document->hasChangedSinceSaved());
}
