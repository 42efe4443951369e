// How a graph file is read: letter case, missing and repeated elements and attributes,
// connections the graph cannot make, bus layouts and states, and descriptions that have aged.

#include "HostTestSupport.h"
#include "fileformat/XmlLookup.h"
#include "formats/InternalPluginFormat.h"
#include "formats/NodeDescription.h"

#include <gtest/gtest.h>

#include <set>

using namespace host_testing;
using Set = juce::AudioChannelSet;

namespace
{
// Serialises the description with JUCE's createXml and renames the root tag so tests can vary its
// case. It then flattens the XML to one line without a header, ready to splice into a larger
// document string; pluginXml (input, "plugin") gives a lowercase <plugin .../> element.
juce::String pluginXml (const juce::PluginDescription& description, const juce::String& tag = "PLUGIN")
{
    auto xml = description.createXml();
    xml->setTagName (tag);
    return xml->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

// Plain string concatenation with no escaping: attributes and children go in verbatim, so callers
// pass ready-made XML text and can supply odd-cased or odd-valued attributes on purpose.
juce::String filterXml (const juce::String& attributes, const juce::String& children, const juce::String& tag = "FILTER")
{
    return "<" + tag + " " + attributes + ">" + children + "</" + tag + ">";
}

// Channels are plain ints so a test can name channels a node lacks or the graph's MIDI channel
// index.
juce::String connectionXml (int src, int srcChannel, int dst, int dstChannel, const juce::String& tag = "CONNECTION")
{
    return "<" + tag + " srcFilter=\"" + juce::String (src) + "\" srcChannel=\"" + juce::String (srcChannel) + "\" dstFilter=\""
           + juce::String (dst) + "\" dstChannel=\"" + juce::String (dstChannel) + "\"/>";
}

// The word "none" leaves out the INPUTS or OUTPUTS child entirely. That differs from an empty
// string, which still writes an empty child element.
juce::String busesXml (const juce::String& inputs, const juce::String& outputs)
{
    auto text = juce::String ("<LAYOUT>");

    if (inputs != "none")
        text << "<INPUTS>" << inputs << "</INPUTS>";

    if (outputs != "none")
        text << "<OUTPUTS>" << outputs << "</OUTPUTS>";

    return text + "</LAYOUT>";
}

// layout is normally a speaker-arrangement string from AudioChannelSet, or any text the reader
// should reject.
juce::String bus (int index, const juce::String& layout)
{
    return "<BUS index=\"" + juce::String (index) + "\" layout=\"" + layout + "\"/>";
}

// Every test starts from a fresh host and a stereo-prepared graph. Because each load replaces the
// whole document, a test may load several times and each load starts from that file alone.
class GraphReading : public testing::Test
{
protected:
    // prepareStereo gives the built-in input and output nodes two channels each, so connections on
    // channels 0 and 1 can be made.
    void SetUp() override
    {
        document = host.makeGraph();
        prepareStereo (document->graph);
    }

    // Reuses one file name for every load. runPostedCalls lets the work the document posts to the
    // message thread finish before checks run. ASSERT_TRUE here returns only from this helper, not
    // from the calling test.
    void load (const juce::String& body, const juce::String& root = "FILTERGRAPH")
    {
        const auto file = writeFile (host.folder.file ("rules.filtergraph"), "<" + root + ">" + body + "</" + root + ">");
        ASSERT_TRUE (document->loadDocument (file).wasOk());
        runPostedCalls();
    }

    // The int is cast to uint32, so a negative argument maps to a high id; for example, -1 becomes
    // 4294967295. Returns null when no node has that id.
    juce::AudioProcessorGraph::Node* node (int uid) const
    {
        return document->graph.getNodeForId (PluginGraph::NodeID { (juce::uint32) uid });
    }

    HostEnvironment host;
    std::unique_ptr<PluginGraph> document;
    const InternalPluginFormat internal;
    // The tests rely on entry 0 reading back as "Audio Input" and entry 1 as "Audio Output".
    const juce::PluginDescription input = internal.getDescriptions()[0];
    const juce::PluginDescription output = internal.getDescriptions()[1];
};
} // namespace

TEST_F (GraphReading, IgnoresTheLetterCaseOfTagsButNotOfAttributes)
{
    // The tags are in lower and mixed case, but the second FILTER spells its id attribute UID. Its
    // x and y are still lowercase, so its position is read.
    load (filterXml ("uid=\"3\" x=\"0.25\" y=\"0.75\"", pluginXml (input) + "<state>0.</state>", "filter")
              + filterXml ("UID=\"9\" x=\"0.5\" y=\"0.5\"", pluginXml (output), "Filter") + connectionXml (3, 0, 1, 0, "connection"),
          "filtergraph");

    ASSERT_EQ (document->graph.getNumNodes(), 2);
    ASSERT_NE (node (3), nullptr);
    EXPECT_EQ (document->getNodePosition (node (3)->nodeID), juce::Point<double> (0.25, 0.75));
    EXPECT_EQ (node (9), nullptr) << "UID is not uid: the graph chooses the id";

    // The second node's id was chosen by the graph, so it is found by name instead.
    const auto* outputNode = findNode (document->graph, "Audio Output");
    ASSERT_NE (outputNode, nullptr);
    EXPECT_EQ (document->getNodePosition (outputNode->nodeID), juce::Point<double> (0.5, 0.5));

    // JUCE's description reader ignores the case of PLUGIN too; a FILTER without one is skipped.
    load (filterXml ("uid=\"3\"", pluginXml (input, "plugin")) + filterXml ("uid=\"4\"", "<STATE>0.</STATE>"));
    // The second FILTER has a STATE but no PLUGIN, so only uid 3 becomes a node, and nothing from
    // the earlier load remains.
    EXPECT_EQ (document->graph.getNumNodes(), 1);
    EXPECT_NE (node (3), nullptr);
}

TEST_F (GraphReading, FillsInWhatIsMissingAndDropsWhatIsRepeated)
{
    // Both of the first two FILTERs claim uid 5. useARA on uid 6 carries a leading space.
    load (filterXml ("uid=\"5\"", pluginXml (input)) + filterXml ("uid=\"5\" x=\"0.5\"", pluginXml (output))
          + filterXml ("uid=\"6\" useARA=\" yes\"", pluginXml (output)));

    ASSERT_EQ (document->graph.getNumNodes(), 2);
    // The first FILTER with a uid wins: node 5 is the input, and the repeat's x of 0.5 is not
    // applied, leaving the origin.
    EXPECT_EQ (node (5)->getProcessor()->getName(), "Audio Input");
    EXPECT_EQ (document->getNodePosition (node (5)->nodeID), juce::Point<double>());
    EXPECT_FALSE ((bool) node (5)->properties["useARA"]);
    // " yes" with its leading space still reads as true. Node 5's FILTER has no useARA, which
    // reads as false.
    EXPECT_TRUE ((bool) node (6)->properties["useARA"]);
}

TEST_F (GraphReading, SkipsConnectionsTheGraphCannotMake)
{
    // Only channel 0 is wired here. The later entries are each meant to be dropped, as is the
    // attribute-less CONNECTION at the end.
    load (filterXml ("uid=\"1\"", pluginXml (input)) + filterXml ("uid=\"2\"", pluginXml (output)) + connectionXml (1, 0, 2, 0)
          + connectionXml (1, 0, 2, 0) // listed twice
          + connectionXml (1, 1, 9, 1) // no such node
          + connectionXml (1, 7, 2, 1) // no such channel
          + connectionXml (1, 1, 2, juce::AudioProcessorGraph::midiChannelIndex) // audio into MIDI
          + "<CONNECTION/>");

    const std::vector<juce::AudioProcessorGraph::Connection> expected { { { PluginGraph::NodeID { 1 }, 0 },
                                                                          { PluginGraph::NodeID { 2 }, 0 } } };
    // Exactly one connection survives: the first 1:0 to 2:0, with its duplicate dropped.
    EXPECT_EQ (document->graph.getConnections(), expected);
}

TEST_F (GraphReading, ReadsBusLayoutsAsFarAsThePluginAllows)
{
    const auto velunda = pluginXml (host.velunda());
    // Round-tripping through the speaker-arrangement string checks that the reader rebuilds the
    // very set that was written.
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

    // The expectations show this plug-in starts stereo in and out, which is why rejected layouts
    // leave stereo behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // "0." is an empty block in MemoryBlock's size-dot-base64 form, so the layout is applied
        // on top of an empty state.
        load (filterXml ("uid=\"8\"", velunda + "<STATE>0.</STATE>" + c.layout));
        ASSERT_NE (node (8), nullptr);

        const auto layout = node (8)->getProcessor()->getBusesLayout();
        // Whatever the layout says, the plug-in keeps one bus each way.
        EXPECT_EQ (layout.inputBuses.size(), 1);
        EXPECT_EQ (layout.outputBuses.size(), 1);
        EXPECT_EQ (layout.getMainInputChannelSet(), c.expectedInput);
        EXPECT_EQ (layout.getMainOutputChannelSet(), c.expectedOutput);
    }
}

TEST_F (GraphReading, OpensADescriptionThatMatchesOnlyByFormatAndIdThroughTheKnownList)
{
    // The aged copy differs from the installed one in path, name and version, but keeps its format
    // and id.
    auto aged = host.velunda();
    aged.fileOrIdentifier = "/plug-ins/that/moved/Velunda.vst3";
    aged.name = "Velunda (old)";
    aged.version = "0.1";
    const auto body = filterXml ("uid=\"4\"", pluginXml (aged));

    load (body);
    // With an empty known list, the aged description alone cannot be opened, and nothing is added.
    EXPECT_EQ (document->graph.getNumNodes(), 0);

    host.knownPlugins.addType (host.velunda());
    // After the installed description is added to the known list, the same file opens the
    // installed plug-in. The name checked next is the installed one, not "Velunda (old)".
    load (body);
    ASSERT_NE (node (4), nullptr);
    EXPECT_EQ (node (4)->getProcessor()->getName(), "Velunda");
}

TEST_F (GraphReading, ReadsBusFussysBusesWithoutAddingOrRemovingAny)
{
    // The expectations show the defaults: stereo main in, mono sidechain, stereo main out, stereo
    // aux out.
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
        // No STATE element here, unlike the previous test: only the description and the layout are
        // read.
        load (filterXml ("uid=\"2\"", fussy + c.layout));
        ASSERT_NE (node (2), nullptr);

        const auto layout = node (2)->getProcessor()->getBusesLayout();
        // ASSERT, not EXPECT, because the indexing below needs two buses in each direction.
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
    // Node 2's state claims three bytes in the size-dot-base64 form. Both nodes are expected to
    // end up with an empty processor state.
    load (filterXml ("uid=\"1\"", echo + "<STATE>no dot here</STATE>") + filterXml ("uid=\"2\"", echo + "<STATE>3.PV0.</STATE>"));

    for (const int uid : { 1, 2 })
    {
        ASSERT_NE (node (uid), nullptr);
        const auto bytes = testing_support::vst3ProcessorState (testing_support::vst3ComponentState (*node (uid)->getProcessor()));
        // value_or supplies a one-byte block, so a missing state (nullopt) fails the check rather
        // than passing as empty.
        EXPECT_EQ (bytes.value_or (juce::MemoryBlock ("x", 1)).getSize(), 0u) << uid;
    }
}

TEST_F (GraphReading, KeepsTheWiresOfTheBuiltInNodesWhileTheDeviceLacksTheirChannels)
{
    // No audio device: the built-in nodes have no channels at all.
    document->graph.releaseResources();
    // Zero inputs and outputs stand for having no audio device.
    document->graph.setPlayConfigDetails (0, 0, sampleRate, blockSize);
    document->graph.prepareToPlay (sampleRate, blockSize);

    load (filterXml ("uid=\"1\"", pluginXml (input)) + filterXml ("uid=\"2\"", pluginXml (output)) + connectionXml (1, 0, 2, 0)
          + connectionXml (1, 1, 2, 1) + connectionXml (1, 7, 2, 1) // for a device of eight inputs
          + connectionXml (1, 300, 2, 0) // more channels than the host asks any device for
          + connectionXml (1, 0, 2, juce::AudioProcessorGraph::midiChannelIndex)); // audio into MIDI

    // Renders each written CONNECTION as "src:ch>dst:ch" and sorts the lines, so the writer's
    // order does not affect the comparison.
    const auto savedConnections = [this] {
        juce::StringArray lines;
        const auto xml = document->writeGraphXml();

        for (const auto* e : xml->getChildWithTagNameIterator ("CONNECTION"))
            lines.add (e->getStringAttribute ("srcFilter") + ":" + e->getStringAttribute ("srcChannel") + ">"
                       + e->getStringAttribute ("dstFilter") + ":" + e->getStringAttribute ("dstChannel"));

        lines.sort (false);
        return lines.joinIntoString (" ");
    };

    // With no channels available, nothing is wired yet.
    EXPECT_TRUE (document->graph.getConnections().empty());
    // The 300-channel and MIDI entries are dropped on read. The other three are held and written
    // out again.
    EXPECT_EQ (savedConnections(), "1:0>2:0 1:1>2:1 1:7>2:1") << "the next save keeps the wires";
    // Holding unmade wires does not mark the document as changed.
    EXPECT_FALSE (document->hasChangedSinceSaved());

    // A stereo device starts: the wires it can carry are made, and the document is as it was.
    prepareStereo (document->graph);
    // Lets the document react to the new channel configuration.
    runPostedCalls();

    const std::vector<juce::AudioProcessorGraph::Connection> stereo {
        { { PluginGraph::NodeID { 1 }, 0 }, { PluginGraph::NodeID { 2 }, 0 } },
        { { PluginGraph::NodeID { 1 }, 1 }, { PluginGraph::NodeID { 2 }, 1 } }
    };
    // Only the wires a stereo device can carry are made. 1:7>2:1 keeps waiting.
    EXPECT_EQ (document->graph.getConnections(), stereo);
    EXPECT_EQ (savedConnections(), "1:0>2:0 1:1>2:1 1:7>2:1");
    EXPECT_FALSE (document->hasChangedSinceSaved());

    // A waiting wire goes with its node.
    document->graph.removeNode (PluginGraph::NodeID { 1 });
    runPostedCalls();
    // Removing node 1 drops both its made wires and its waiting one, and this counts as a change.
    EXPECT_EQ (savedConnections(), "");
    EXPECT_TRUE (document->hasChangedSinceSaved());
}

TEST_F (GraphReading, LimitsPositionsToTheCanvasAsADragDoes)
{
    struct Case
    {
        const char* x;
        const char* y;
        juce::Point<double> expected;
    };

    // Values are clamped to 0..1. NaN gives 0, infinities give the nearer end, and 1e400 overflows
    // to infinity and so gives 1.
    const Case cases[] = {
        { "0.25", "0.75", { 0.25, 0.75 } }, { "-0.2", "1.7", { 0.0, 1.0 } },     { "inf", "-inf", { 1.0, 0.0 } },
        { "nan", "-nan", { 0.0, 0.0 } },    { "1e400", "-1e400", { 1.0, 0.0 } }, { "1", "0", { 1.0, 0.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + c.y);
        load (filterXml (juce::String ("uid=\"1\" x=\"") + c.x + "\" y=\"" + c.y + "\"", pluginXml (input)));
        ASSERT_NE (node (1), nullptr);
        EXPECT_EQ (document->getNodePosition (node (1)->nodeID), c.expected);
    }
}

TEST_F (GraphReading, WritesAndReadsNodeIdsOfAllThirtyTwoBits)
{
    using NodeID = PluginGraph::NodeID;

    // Takes the ids as strings because they may exceed int's range.
    const auto connection = [] (const char* src, const char* dst) {
        return juce::String ("<CONNECTION srcFilter=\"") + src + "\" srcChannel=\"0\" dstFilter=\"" + dst + "\" dstChannel=\"0\"/>";
    };

    struct Case
    {
        const char* inputUid;
        const char* outputUid;
        juce::uint32 expectedInput, expectedOutput;
        const char* writtenInput;
        const char* writtenOutput;
    };

    // Ids are read as unsigned 32-bit values. Negative ids wrap by two's complement, so
    // -2147483648 becomes 2147483648 and -1 becomes 4294967295, and both are written back
    // unsigned.
    const Case cases[] = {
        { "2147483648", "4294967295", 2147483648u, 4294967295u, "2147483648", "4294967295" },
        // As earlier versions wrote those two ids.
        { "-2147483648", "-1", 2147483648u, 4294967295u, "2147483648", "4294967295" },
        { "7", "2147483647", 7, 2147483647u, "7", "2147483647" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputUid) + " " + c.outputUid);
        load (filterXml (juce::String ("uid=\"") + c.inputUid + "\"", pluginXml (input))
              + filterXml (juce::String ("uid=\"") + c.outputUid + "\"", pluginXml (output)) + connection (c.inputUid, c.outputUid));

        const std::vector<juce::AudioProcessorGraph::Connection> expected { { { NodeID { c.expectedInput }, 0 },
                                                                              { NodeID { c.expectedOutput }, 0 } } };
        ASSERT_EQ (document->graph.getNumNodes(), 2);
        // Casting to int and then back to uint32 inside node() recovers the original id.
        EXPECT_NE (node ((int) c.expectedInput), nullptr);
        EXPECT_EQ (document->graph.getConnections(), expected);

        const auto saved = document->writeGraphXml();
        // Relies on the FILTERs being written in the order input, then output.
        const auto filters = XmlLookup::children (*saved, "FILTER");
        ASSERT_EQ (filters.size(), 2u);
        EXPECT_EQ (filters[0]->getStringAttribute ("uid"), c.writtenInput);
        EXPECT_EQ (filters[1]->getStringAttribute ("uid"), c.writtenOutput);
        const auto* written = saved->getChildByName ("CONNECTION");
        ASSERT_NE (written, nullptr);
        EXPECT_EQ (written->getStringAttribute ("srcFilter"), c.writtenInput);
        EXPECT_EQ (written->getStringAttribute ("dstFilter"), c.writtenOutput);

        // What was written reads back the same.
        const auto file = host.folder.file ("ids.filtergraph");
        // Saving and reloading the same file checks that the unsigned form written above reads
        // back to the same connection.
        ASSERT_TRUE (document->saveDocument (file).wasOk());
        ASSERT_TRUE (document->loadDocument (file).wasOk());
        runPostedCalls();
        EXPECT_EQ (document->graph.getConnections(), expected);
    }
}

TEST_F (GraphReading, LeavesIdsBeyondThirtyTwoBitsToTheGraph)
{
    // Each id here lies outside 1..4294967295 as an unsigned 32-bit value, and 0 stands for no
    // node.
    load (filterXml ("uid=\"4294967296\"", pluginXml (input)) + filterXml ("uid=\"-2147483649\"", pluginXml (output))
          + filterXml ("uid=\"99999999999999999999999\"", pluginXml (output)) + filterXml ("uid=\"0\"", pluginXml (input)));

    // None of them wraps round into an id of its own: the graph counts on from the few it has made.
    ASSERT_EQ (document->graph.getNumNodes(), 4);

    // Every node gets a small id from the graph's own counter rather than a wrapped value.
    for (const auto* n : document->graph.getNodes())
    {
        EXPECT_GT (n->nodeID.uid, 0u);
        EXPECT_LT (n->nodeID.uid, 100u);
    }
}

TEST_F (GraphReading, NodesAddedAfterTheLargestIdGetFreeIds)
{
    // The graph counts on from the largest id it was given; from there it would hand out 0, which
    // stands for no node, and then the ids of nodes it holds.
    load (filterXml ("uid=\"4294967295\"", pluginXml (input)) + filterXml ("uid=\"1\"", pluginXml (output)));

    for (int i = 0; i < 3; ++i)
        document->addPluginAt (PluginChoice (output), { 0.5, 0.5 });

    // addPluginAt completes asynchronously, so the message loop is pumped until all five nodes
    // exist.
    ASSERT_TRUE (testing_support::pumpUntil ([this] { return document->graph.getNumNodes() == 5; }));

    std::set<juce::uint32> ids;

    for (const auto* n : document->graph.getNodes())
        ids.insert (n->nodeID.uid);

    EXPECT_EQ (ids, (std::set<juce::uint32> { 1, 2, 3, 4, 4294967295u }));
}

namespace
{
/** Bytes in the framework's binary XML, as its VST3 hosting writes and reads a plug-in's state. */
juce::MemoryBlock binaryXml (const juce::String& text)
{
    // The stream holds a fixed leading int, then the UTF-8 byte count, then the text, then a
    // terminating zero byte. The count does not include that zero.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String stateXml (const juce::MemoryBlock& bytes)
{
    // The STATE text uses MemoryBlock's size-dot-base64 form, which the graph reader decodes.
    return "<STATE>" + bytes.toBase64Encoding() + "</STATE>";
}
} // namespace

TEST_F (GraphReading, AVst3StateTheHostingCannotReadSafelyIsNotHandedOn)
{
    const auto echo = host.vst3 (TARSOMA_STATEECHO_VST3_PATH);
    const juce::MemoryBlock kept ("kept bytes", 10);

    // A state as the hosting itself writes it, holding the bytes above, and the component's part
    // of it, which ends in the trailer of the plug-in's framework wrapper.
    juce::MemoryBlock realState, realComponentState;
    {
        // This throwaway instance is destroyed at the end of the block. Only the two captured
        // blocks outlive it.
        auto instance = document->createInstanceNow (PluginChoice (echo));
        ASSERT_NE (instance, nullptr);
        testing_support::setVst3ComponentState (*instance, kept);
        instance->getStateInformation (realState);
        realComponentState = testing_support::vst3ComponentState (*instance);
    }

    // Wraps a component blob in the hosting's binary XML, so only the trailer inside it varies
    // between cases.
    const auto withComponentState = [] (const juce::MemoryBlock& component) {
        return binaryXml ("<VST3PluginState><IComponent>" + component.toBase64Encoding() + "</IComponent></VST3PluginState>");
    };

    // The most private data a trailer can record and still fit: after it, its own 31 bytes.
    const auto largestFitting = (juce::uint64) realComponentState.getSize() - 31;

    // 30,000 levels of nesting, used both closed and left open.
    const auto deep = juce::String::repeatedString ("<a>", 30000);
    const auto closed = juce::String::repeatedString ("</a>", 30000);

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        bool handedOn;
    };

    // handedOn is true for the real state and for bytes not in binary-XML form. Every malformed or
    // oversized form is expected to raise one alert.
    const Case cases[] = {
        { "the hosting's own state", realState, true },
        { "bytes of another form", juce::MemoryBlock ("not the hosting's form", 22), true },
        { "cut short", binaryXml ("<VST3PluginState><IComponent>"), false },
        { "nested 30,000 deep", binaryXml ("<VST3PluginState>" + deep + closed + "</VST3PluginState>"), false },
        { "30,000 elements left open", binaryXml ("<VST3PluginState>" + deep), false },
        { "a DTD", binaryXml ("<!DOCTYPE s [<!ENTITY a \"aaaa\">]><VST3PluginState>&a;</VST3PluginState>"), false },
        { "a component state claiming gigabytes", binaryXml ("<VST3PluginState><IComponent>2000000000.AAAA</IComponent></VST3PluginState>"),
          false },
        { "a controller state claiming a negative size",
          binaryXml ("<VST3PluginState><IEditController>-1.AAAA</IEditController></VST3PluginState>"), false },
        { "a component state whose trailer records as much as fits",
          withComponentState (testing_support::withTrailerSize (realComponentState, largestFitting)), true },
        { "a component state whose trailer records one byte more than fits",
          withComponentState (testing_support::withTrailerSize (realComponentState, largestFitting + 1)), false },
        { "a component state whose trailer records 2^31 - 1 bytes",
          withComponentState (testing_support::withTrailerSize (realComponentState, 0x7fffffffu)), false },
        { "a component state whose trailer records 2^64 - 1 bytes",
          withComponentState (testing_support::withTrailerSize (realComponentState, ~(juce::uint64) 0)), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Node 3 always gets the real state and serves as a control that each load still restores
        // a good state beside a rejected one.
        load (filterXml ("uid=\"1\"", pluginXml (input))
              + filterXml ("uid=\"2\" x=\"0.3\" y=\"0.4\"", pluginXml (echo) + stateXml (c.state))
              + filterXml ("uid=\"3\"", pluginXml (echo) + stateXml (realState)) + filterXml ("uid=\"4\"", pluginXml (output))
              + connectionXml (1, 0, 2, 0) + connectionXml (2, 0, 3, 0) + connectionXml (3, 0, 4, 0));

        // The rest of the graph opens all the same, the node with the state among it.
        ASSERT_EQ (document->graph.getNumNodes(), 4);
        EXPECT_EQ (document->graph.getConnections().size(), 3u);
        EXPECT_EQ (document->getNodePosition (node (2)->nodeID), juce::Point<double> (0.3, 0.4));
        // The control node receives the kept bytes whatever node 2's state was.
        EXPECT_EQ (testing_support::vst3ProcessorState (testing_support::vst3ComponentState (*node (3)->getProcessor())), kept);

        const auto alerts = visibleAlerts();

        if (c.handedOn)
        {
            EXPECT_TRUE (alerts.isEmpty());
        }
        else
        {
            ASSERT_EQ (alerts.size(), 1);
            EXPECT_EQ (alerts[0]->getName(), "Couldn't restore plugin state");
            EXPECT_TRUE (alerts[0]->getDescription().contains ("\"StateEcho\" cannot be read safely")) << alerts[0]->getDescription();
            // value_or (kept) would report 10 if no state could be read, so a size of 0 means an
            // empty state was actually found.
            EXPECT_EQ (testing_support::vst3ProcessorState (testing_support::vst3ComponentState (*node (2)->getProcessor()))
                           .value_or (kept)
                           .getSize(),
                       0u)
                << "the plug-in keeps its fresh state";
        }

        // Dismissing the alerts keeps a window from one case from being counted in the next.
        for (auto* alert : alerts)
            alert->exitModalState (0);

        runPostedCalls();
    }
}

TEST_F (GraphReading, AnLv2PluginKeepsTheCharactersOfItsNameThroughSaveAndReload)
{
    // Debian's swh-lv2, whose LV2 data (UTF-8, as all LV2 data) names it so.
    const auto muLawName = juce::String::fromUTF8 ("\xce\xbc-Law Compressor");
    // Looked up by URI. An empty name means the plug-in was not found.
    const auto muLaw = host.lv2 ("http://plugin.org.uk/swh-plugins/ulaw");
    ASSERT_TRUE (muLaw.name.isNotEmpty()) << "swh-lv2 is not installed (scripts/install-deps.sh installs it)";

    const auto file = host.folder.file ("mu-law.filtergraph");

    // Pass 0 reads the description and saves it. Pass 1 reloads that saved file and saves it
    // again, so the name is checked after a full round trip.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (pass == 0 ? "as read from a description" : "as reloaded from the saved file");

        if (pass == 0)
            load (filterXml ("uid=\"5\"", pluginXml (muLaw)));
        else
            ASSERT_TRUE (document->loadDocument (file).wasOk());

        runPostedCalls();
        ASSERT_NE (node (5), nullptr);
        EXPECT_EQ (NodeDescription::nameOf (*node (5)->getProcessor()), muLawName);
        ASSERT_TRUE (document->saveDocument (file).wasOk());

        // Parses the file itself, so the check covers the bytes written rather than the graph's
        // in-memory copy.
        const auto saved = juce::parseXML (file);
        ASSERT_NE (saved, nullptr);
        const auto* filter = XmlLookup::firstChild (*saved, "FILTER");
        ASSERT_NE (filter, nullptr);
        const auto* plugin = XmlLookup::firstChild (*filter, "PLUGIN");
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getStringAttribute ("name"), muLawName);
    }
}
