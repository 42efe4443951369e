// Wire geometry from the ends alone, the canvas menu that adds plug-ins where it was opened, and a
// screenshot of the main window with a small wired graph.

#include "CanvasFixture.h"

#include "app/MainHostWindow.h"
#include "document/PluginGraph.h"

namespace
{
constexpr const char* mdaDelay = "http://drobilla.net/plugins/mda/Delay";
constexpr const char* mdaLimiter = "http://drobilla.net/plugins/mda/Limiter";

struct WireCase
{
    const char* what;
    juce::Point<float> source, destination;
    juce::Rectangle<int> bounds;

    /** Points of the drawn path (in the wire's own coordinates) and whether they are inside it. */
    std::vector<std::pair<juce::Point<float>, bool>> drawn;
};

const std::vector<WireCase>& wireCases()
{
    // A horizontal wire is a band 2.5 thick around y = 4 with the arrowhead's broad end on the
    // source side of the middle: 3 pixels before the middle the head is 8.75 wide, 3 after 1.25.
    static const std::vector<WireCase> cases {
        { "level, left to right",
          { 100, 100 },
          { 300, 100 },
          { 96, 96, 208, 8 },
          { { { 50, 4 }, true }, { { 50, 5.2f }, true }, { { 50, 5.4f }, false }, { { 101, 8 }, true }, { { 107, 8 }, false } } },
        // The same bounds with the ends swapped: the head turns round.
        { "level, right to left",
          { 300, 100 },
          { 100, 100 },
          { 96, 96, 208, 8 },
          { { { 50, 4 }, true }, { { 101, 8 }, false }, { { 107, 8 }, true } } },
        // The same size further right and left to right again: moved, not resized, and the head
        // turns round all the same.
        { "level, moved along",
          { 200, 100 },
          { 400, 100 },
          { 196, 96, 208, 8 },
          { { { 150, 4 }, true }, { { 101, 8 }, true }, { { 107, 8 }, false } } },
        { "straight down",
          { 200, 100 },
          { 200, 300 },
          { 196, 96, 8, 208 },
          { { { 4, 50 }, true }, { { 5.4f, 50 }, false }, { { 8, 101 }, true }, { { 8, 107 }, false } } },
        { "between pixels",
          { 100.5f, 100.25f },
          { 200.75f, 300.5f },
          { 96, 96, 109, 209 },
          // The curve's middle, and a point beside its start, which leaves the source straight down.
          { { { 54.6f, 103.6f }, true }, { { 24.5f, 4.25f }, false } } },
    };
    return cases;
}
} // namespace

class CanvasGeometryTest : public CanvasFixture
{
};

TEST_F (CanvasGeometryTest, WireBoundsAndPathFollowTheEnds)
{
    // One wire refitted case after case, as a wire is while its end is dragged.
    Wire wire (panel());

    for (const auto& c : wireCases())
    {
        SCOPED_TRACE (c.what);
        wire.lastSourceEnd = c.source;
        wire.lastDestinationEnd = c.destination;
        wire.fitToEnds();

        EXPECT_EQ (wire.getBounds(), c.bounds);

        for (const auto& [point, inside] : c.drawn)
            EXPECT_EQ (wire.drawnPath.contains (point), inside) << point.toString();
    }
}

TEST_F (CanvasGeometryTest, AWireLeavesTheMouseToThePinsAtItsEnds)
{
    Wire wire (panel());
    wire.lastSourceEnd = { 100, 100 };
    wire.lastDestinationEnd = { 300, 100 };
    wire.fitToEnds();

    struct Case
    {
        int x, y;
        bool hits;
    };

    // The source end is at (4, 4) and the destination end at (204, 4) in the wire's coordinates.
    const Case cases[] { { 10, 4, false }, { 12, 4, true }, { 104, 4, true }, { 104, 7, true }, { 196, 4, true }, { 198, 4, false } };

    for (const auto& c : cases)
        EXPECT_EQ (wire.hitTest (c.x, c.y), c.hits) << c.x << ", " << c.y;
}

TEST_F (CanvasGeometryTest, MidiWiresAreRedAndAudioWiresBlue)
{
    Wire wire (panel());
    wire.lastSourceEnd = { 100, 100 };
    wire.lastDestinationEnd = { 300, 100 };
    wire.fitToEnds();
    EXPECT_EQ (pixelAt (wire, { 50, 4 }).getARGB(), 0xff88c2f9u);

    wire.setSourcePin ({ {}, juce::AudioProcessorGraph::midiChannelIndex });
    EXPECT_EQ (pixelAt (wire, { 50, 4 }).getARGB(), 0xffff0000u);
}

TEST_F (CanvasGeometryTest, TheCanvasMenuAddsAPluginWhereItWasOpened)
{
    const auto delay = describe ("LV2", mdaDelay);
    window().knownPlugins.addType (delay);
    window().pluginMenu.order = juce::KnownPluginList::defaultOrder;
    const auto nodesBefore = audioGraph().getNumNodes();

    const juce::Point<int> where (700, 500);
    pointer.rightClick (panel(), where.toFloat());
    chooseMenuItem (delay.name);

    ASSERT_TRUE (testing_support::pumpUntil ([&] { return audioGraph().getNumNodes() == nodesBefore + 1; }));
    const auto added = audioGraph().getNodes().getLast();
    EXPECT_EQ (added->getProcessor()->getName(), delay.name);

    const auto position = graph().getNodePosition (added->nodeID);
    EXPECT_DOUBLE_EQ (position.x, where.x / (double) panel().getWidth());
    EXPECT_DOUBLE_EQ (position.y, where.y / (double) panel().getHeight());

    waitForCanvasInStep();
    EXPECT_EQ (box (added->nodeID).getBounds().getCentre(), where);
}

TEST_F (CanvasGeometryTest, DismissingTheCanvasMenuAddsNothing)
{
    const auto nodesBefore = audioGraph().getNumNodes();
    pointer.rightClick (panel(), { 700.0f, 500.0f });
    ASSERT_NE (waitForMenuItem ("Audio Input (Internal)"), nullptr);

    juce::PopupMenu::dismissAllActiveMenus();
    waitForMenusClosed();
    EXPECT_EQ (audioGraph().getNumNodes(), nodesBefore);
}

TEST_F (CanvasGeometryTest, ScreenshotOfASmallWiredGraph)
{
    const auto input = builtInNode ("Audio Input");
    const auto output = builtInNode ("Audio Output");
    const auto velunda = addVst3 (VELUNDA_VST3_PATH, { 0.3, 0.35 });
    const auto delay = addLv2 (mdaDelay, { 0.6, 0.5 });
    const auto limiter = addLv2 (mdaLimiter, { 0.45, 0.72 });

    const auto wire = [this] (NodeID from, int fromChannel, NodeID to, int toChannel) {
        EXPECT_TRUE (audioGraph().addConnection ({ { from, fromChannel }, { to, toChannel } }));
    };

    for (int channel = 0; channel < 2; ++channel)
    {
        wire (input, channel, velunda, channel);
        wire (velunda, channel, delay, channel);
        wire (delay, channel, limiter, channel);
        wire (limiter, channel, output, channel);
    }

    waitForCanvasInStep();
    EXPECT_EQ (restingWires().size(), 8);

    const auto image = window().createComponentSnapshot (window().getLocalBounds());
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("tarsoma-canvas-screenshot.png");
    file.deleteFile();

    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    EXPECT_GT (file.getSize(), 0);
}
