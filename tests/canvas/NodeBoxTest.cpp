// The node boxes: their sizes, names and pins from the plug-in's buses, their colours, moving
// them with the pen, which stores the node's position relative to the canvas, and the boxes of
// graphs opened one after another.

#include "CanvasFixture.h"

#include "document/PluginGraph.h"
#include "formats/InternalPluginFormat.h"

namespace
{
constexpr const char* midiChannelFilter = "http://gareus.org/oss/lv2/midifilter#channelfilter";
constexpr const char* matrixMixer = "http://gareus.org/oss/lv2/matrixmixer#i8o8";
constexpr const char* mdaDelay = "http://drobilla.net/plugins/mda/Delay";
constexpr int midiPort = juce::AudioProcessorGraph::midiChannelIndex;

const juce::Colour audioPinColour (0xff88c2f9);
const juce::Colour midiPinColour (0xffff0000);

/** A node of a graph file: its saved id and the plug-in it holds. */
struct SavedNode
{
    juce::uint32 uid;
    juce::PluginDescription description;
};

/** A graph file of those nodes, spread across the canvas, with those connections. */
juce::File writeGraph (const juce::File& file,
                       const std::vector<SavedNode>& nodes,
                       const std::vector<juce::AudioProcessorGraph::Connection>& connections = {})
{
    juce::XmlElement root ("FILTERGRAPH");

    for (size_t i = 0; i < nodes.size(); ++i)
    {
        auto* filter = root.createNewChildElement ("FILTER");
        filter->setAttribute ("uid", juce::String (nodes[i].uid));
        filter->setAttribute ("x", 0.2 + 0.6 * (double) i / (double) nodes.size());
        filter->setAttribute ("y", 0.5);
        filter->addChildElement (nodes[i].description.createXml().release());
    }

    for (const auto& connection : connections)
    {
        auto* e = root.createNewChildElement ("CONNECTION");
        e->setAttribute ("srcFilter", juce::String (connection.source.nodeID.uid));
        e->setAttribute ("srcChannel", connection.source.channelIndex);
        e->setAttribute ("dstFilter", juce::String (connection.destination.nodeID.uid));
        e->setAttribute ("dstChannel", connection.destination.channelIndex);
    }

    EXPECT_TRUE (root.writeTo (file));
    return file;
}
} // namespace

class NodeBoxTest : public CanvasFixture
{
protected:
    /** Where each pin of the box sits: its x, and whether it is on the top edge. */
    std::vector<juce::Point<int>> pinPlaces (NodeID node) const
    {
        std::vector<juce::Point<int>> places;

        for (const auto* p : box (node).pinList)
            places.push_back (p->getPosition());

        return places;
    }
};

TEST_F (NodeBoxTest, SizeAndNameFollowThePlugin)
{
    struct Case
    {
        const char* format;
        const char* id;
        int width, height;
        const char* name;
    };

    const Case cases[] {
        // Two inputs, two outputs and a short name: the smallest box.
        { "VST3", TARSOMA_STATEECHO_VST3_PATH, 100, 60, "StateEcho (VST3)" },
        // Eight outputs: (8 + 1) x 20.
        { "LV2", matrixMixer, 180, 60, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto node = addPlugin (describe (c.format, c.id), { 0.5, 0.5 });
        auto& b = box (node);
        EXPECT_EQ (b.getWidth(), c.width);
        EXPECT_EQ (b.getHeight(), c.height);

        const auto expectedName =
            c.name != nullptr ? juce::String (c.name) : audioGraph().getNodeForId (node)->getProcessor()->getName() + " (" + c.format + ")";
        EXPECT_EQ (b.getName(), expectedName);
        audioGraph().removeNode (node);
        waitForCanvasInStep();
    }

    // A name wider than the pins need sets the width: its width in the bold 13-pixel font, the
    // next whole pixel, plus 8 on each side.
    const auto midi = addLv2 (midiChannelFilter, { 0.5, 0.5 });
    const auto name = audioGraph().getNodeForId (midi)->getProcessor()->getName();
    const auto nameWidth = (int) std::ceil (juce::Font (13.0f, juce::Font::bold).getStringWidthFloat (name));
    ASSERT_GT (nameWidth + 16, 100);
    EXPECT_EQ (box (midi).getWidth(), nameWidth + 16);
    EXPECT_EQ (box (midi).getHeight(), 60);

    // The built-in nodes are plug-ins of the format "Internal".
    EXPECT_EQ (box (builtInNode ("Audio Input")).getName(), "Audio Input (Internal)");
    EXPECT_EQ (box (builtInNode ("Audio Output")).getName(), "Audio Output (Internal)");
}

TEST_F (NodeBoxTest, PinsSpreadAcrossTheBoxWithRoomBetweenBuses)
{
    // Main stereo input and a mono sidechain; main stereo output and a stereo aux, in a box 100
    // wide: the inputs take 3 + 0.5 slots, the outputs 4 + 0.5.
    const auto fussy = addVst3 (TARSOMA_BUSFUSSY_VST3_PATH, { 0.5, 0.5 });
    ASSERT_EQ (box (fussy).getWidth(), 100);

    const std::vector<juce::Point<int>> expected {
        { 14, 0 },  { 36, 0 },  { 70, 0 }, // 1, 2, 3.5 of 4.5
        { 10, 44 }, { 28, 44 }, { 56, 44 }, { 74, 44 }, // 1, 2, 3.5, 4.5 of 5.5
    };
    EXPECT_EQ (pinPlaces (fussy), expected);

    // A MIDI-only plug-in has one port centred on each edge.
    const auto midi = addLv2 (midiChannelFilter, { 0.2, 0.5 });
    const auto left = juce::roundToInt (box (midi).getWidth() / 2.0) - 8;
    EXPECT_EQ (pinPlaces (midi), (std::vector<juce::Point<int>> { { left, 0 }, { left, 44 } }));
}

TEST_F (NodeBoxTest, PinTooltipsNameTheBusAndChannel)
{
    const auto fussy = addVst3 (TARSOMA_BUSFUSSY_VST3_PATH, { 0.3, 0.5 });
    const auto midi = addLv2 (midiChannelFilter, { 0.7, 0.5 });

    struct Case
    {
        NodeID node;
        int channel;
        bool isInput;
        const char* tooltip;
    };

    const Case cases[] {
        { fussy, 0, true, "Input: L" },   { fussy, 1, true, "Input: R" },         { fussy, 2, true, "Sidechain: C" },
        { fussy, 0, false, "Output: L" }, { fussy, 1, false, "Output: R" },       { fussy, 2, false, "Aux: L" },
        { fussy, 3, false, "Aux: R" },    { midi, midiPort, true, "MIDI Input" }, { midi, midiPort, false, "MIDI Output" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pin (c.node, c.channel, c.isInput).getTooltip(), c.tooltip) << c.channel << (c.isInput ? " in" : " out");
}

TEST_F (NodeBoxTest, EachBusHasItsOwnPinColourAndMidiIsRed)
{
    const auto fussy = addVst3 (TARSOMA_BUSFUSSY_VST3_PATH, { 0.3, 0.5 });
    const auto midi = addLv2 (midiChannelFilter, { 0.7, 0.5 });
    const auto secondBus = audioPinColour.withRotatedHue (1.0f / 5.0f);

    struct Case
    {
        NodeID node;
        int channel;
        bool isInput;
        juce::Colour colour;
    };

    const Case cases[] {
        { fussy, 0, true, audioPinColour },       { fussy, 1, true, audioPinColour }, { fussy, 2, true, secondBus },
        { fussy, 0, false, audioPinColour },      { fussy, 3, false, secondBus },     { midi, midiPort, true, midiPinColour },
        { midi, midiPort, false, midiPinColour },
    };

    for (const auto& c : cases)
    {
        // The colour as painted, at the centre of the pin's disc.
        auto& p = pin (c.node, c.channel, c.isInput);
        EXPECT_EQ (pixelAt (p, { 8, 8 }).getARGB(), c.colour.getARGB()) << c.channel << (c.isInput ? " in" : " out");
    }
}

TEST_F (NodeBoxTest, DraggingABoxMovesItsNodeAndMarksTheDocumentOnRelease)
{
    const auto node = addLv2 (mdaDelay, { 0.3, 0.4 });
    graph().setChangedFlag (false);

    auto& b = box (node);
    const auto startCentre = b.getBounds().getCentre();
    const juce::Point<int> offset (150, 90);

    // The body, clear of the pins and the name.
    const juce::Point<float> grip (10.0f, 20.0f);
    pointer.press (b, grip);
    pointer.dragTo (panel(), (b.getPosition() + offset).toFloat() + grip);

    const auto newCentre = startCentre + offset;
    const auto stored = graph().getNodePosition (node);
    EXPECT_DOUBLE_EQ (stored.x, newCentre.x / (double) panel().getWidth());
    EXPECT_DOUBLE_EQ (stored.y, newCentre.y / (double) panel().getHeight());
    EXPECT_EQ (box (node).getBounds().getCentre(), newCentre);

    // The positions stored while dragging are no edit yet.
    EXPECT_FALSE (graph().hasChangedSinceSaved());
    pointer.release();
    EXPECT_TRUE (graph().hasChangedSinceSaved());
}

TEST_F (NodeBoxTest, APlainClickLeavesTheDocumentUnchanged)
{
    const auto node = addLv2 (mdaDelay, { 0.3, 0.4 });
    graph().setChangedFlag (false);
    const auto before = graph().getNodePosition (node);

    pointer.click (box (node), { 10.0f, 20.0f });

    EXPECT_FALSE (graph().hasChangedSinceSaved());
    EXPECT_EQ (graph().getNodePosition (node), before);
}

TEST_F (NodeBoxTest, ABoxDraggedPastTheEdgeStaysOnTheCanvas)
{
    const auto node = addLv2 (mdaDelay, { 0.8, 0.8 });
    auto& b = box (node);

    pointer.press (b, { 10.0f, 20.0f });
    pointer.dragTo (panel(), { (float) panel().getWidth() + 300.0f, (float) panel().getHeight() + 200.0f });
    pointer.release();

    EXPECT_EQ (graph().getNodePosition (node), (juce::Point<double> (1.0, 1.0)));
    EXPECT_EQ (box (node).getBounds().getCentre(), (juce::Point<int> (panel().getWidth(), panel().getHeight())));
}

TEST_F (NodeBoxTest, BoxesKeepTheirRelativePlaceWhenTheCanvasIsResized)
{
    struct Place
    {
        double x, y;
    };

    const Place places[] { { 0.25, 0.5 }, { 0.5, 0.1 }, { 0.0, 0.0 }, { 1.0, 1.0 }, { 0.33, 0.67 } };
    juce::Array<NodeID> nodes;

    for (const auto& p : places)
        nodes.add (addLv2 (mdaDelay, { p.x, p.y }));

    struct Size
    {
        int width, height;
    };

    for (const auto& size : { Size { 600, 400 }, Size { 1200, 400 }, Size { 1200, 900 }, Size { 333, 777 } })
    {
        panel().setSize (size.width, size.height);

        for (int i = 0; i < nodes.size(); ++i)
        {
            const juce::Point<int> expected (juce::roundToInt (places[i].x * size.width), juce::roundToInt (places[i].y * size.height));
            EXPECT_EQ (box (nodes[i]).getBounds().getCentre(), expected) << size.width << " x " << size.height << ", node " << i;
        }
    }
}

TEST_F (NodeBoxTest, ABypassedBoxIsDrawnLighter)
{
    const auto node = addLv2 (mdaDelay, { 0.5, 0.5 });
    auto& b = box (node);
    const juce::Point<int> bodyCorner (6, 18);
    const auto normal = b.findColour (juce::TextEditor::backgroundColourId);

    EXPECT_EQ (pixelAt (b, bodyCorner).getARGB(), normal.getARGB());

    audioGraph().getNodeForId (node)->setBypassed (true);
    const auto lighter = pixelAt (b, bodyCorner);
    EXPECT_EQ (lighter.getARGB(), normal.brighter().getARGB());
    EXPECT_GT (lighter.getBrightness(), normal.getBrightness());
}

TEST_F (NodeBoxTest, TheEmptyCornersBesideThePinsAreNotTheBox)
{
    const auto node = addLv2 (mdaDelay, { 0.5, 0.5 });
    auto& b = box (node);

    struct Case
    {
        int x, y;
        bool hits;
    };

    const Case cases[] {
        { 2, 30, false },
        { 3, 30, true },
        { 93, 30, true },
        { 94, 30, false },
        { 50, 15, false },
        { 50, 16, true },
        { 50, 43, true },
        { 50, 44, false },
        // The pins themselves (inputs at 25 and 59, 16 wide) belong to the box, the gaps do not.
        { 30, 8, true },
        { 20, 8, false },
        { 60, 50, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (b.hitTest (c.x, c.y), c.hits) << c.x << ", " << c.y;
}

TEST_F (NodeBoxTest, EveryBoxShowsItsOwnNodeAfterGraphsAreOpenedInTurn)
{
    const InternalPluginFormat internalFormat;
    const auto& input = internalFormat.getDescriptions()[0];
    const auto& output = internalFormat.getDescriptions()[1];
    const auto velunda = describe ("VST3", VELUNDA_VST3_PATH);
    const auto echo = describe ("VST3", TARSOMA_STATEECHO_VST3_PATH);
    const auto delay = describe ("LV2", mdaDelay);

    // Each graph gives the ids of the one before to nodes of other plug-ins and formats, as files
    // saved in different sessions do.
    const std::vector<std::vector<SavedNode>> graphs {
        { { 1, input }, { 2, output }, { 3, velunda } },
        { { 1, velunda }, { 2, input }, { 3, output }, { 4, delay } },
        { { 1, output }, { 2, delay }, { 3, echo }, { 4, input } },
        { { 1, input }, { 2, output }, { 3, velunda } },
    };

    for (size_t g = 0; g < graphs.size(); ++g)
    {
        SCOPED_TRACE ("graph " + std::to_string (g + 1));
        const auto file = writeGraph (folder.file ("graph" + juce::String ((int) g + 1) + ".filtergraph"), graphs[g]);

        // As File > Open does once the file is chosen.
        ASSERT_TRUE (graph().loadFrom (file, false).wasOk());
        ASSERT_EQ (audioGraph().getNumNodes(), (int) graphs[g].size());

        // The canvas takes the new graph from the change messages the load posted.
        ASSERT_TRUE (testing_support::runPostedCalls());
        waitForCanvasInStep();

        for (const auto& saved : graphs[g])
        {
            const NodeID id { saved.uid };
            ASSERT_NE (audioGraph().getNodeForId (id), nullptr) << saved.uid;
            EXPECT_EQ (box (id).getName(), saved.description.name + " (" + saved.description.pluginFormatName + ")") << saved.uid;
        }
    }
}

TEST_F (NodeBoxTest, AWireThatAnOpenedGraphMakesAgainIsDrawnAtItsNewBoxesFromTheFirstRebuild)
{
    const InternalPluginFormat internalFormat;
    const auto input = builtInNode ("Audio Input");
    const auto output = builtInNode ("Audio Output");
    const juce::AudioProcessorGraph::Connection wire { { input, 0 }, { output, 0 } };
    ASSERT_TRUE (audioGraph().addConnection (wire));
    waitForCanvasInStep();

    // The same nodes and wire elsewhere on the canvas: the nodes are new, with the ids of the old.
    const auto file =
        writeGraph (folder.file ("again.filtergraph"),
                    { { input.uid, internalFormat.getDescriptions()[0] }, { output.uid, internalFormat.getDescriptions()[1] } }, { wire });
    ASSERT_TRUE (graph().loadFrom (file, false).wasOk());

    // The first change message the load posted rebuilds the canvas: the wire stays and the boxes
    // give way to new ones, from whose pins it is drawn.
    panel().rebuildComponents();
    const auto* drawn = panel().findWire (wire);
    ASSERT_NE (drawn, nullptr);
    EXPECT_TRUE (drawn->isVisible());
    EXPECT_EQ (drawn->lastSourceEnd, box (input).pinCentre (0, false));
    EXPECT_EQ (drawn->lastDestinationEnd, box (output).pinCentre (0, true));
}
