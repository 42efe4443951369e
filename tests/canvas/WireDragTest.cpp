// Drawing, moving and removing wires on the canvas with the pen, as a user does: a connection is
// made only where the graph accepts it, a wire dragged by one end moves that end, and a wire let go
// on empty canvas takes its connection with it.

#include "CanvasFixture.h"

#include "document/PluginGraph.h"

namespace
{
constexpr const char* mdaDelay = "http://drobilla.net/plugins/mda/Delay";
constexpr const char* midiChannelFilter = "http://gareus.org/oss/lv2/midifilter#channelfilter";

using Connection = juce::AudioProcessorGraph::Connection;
} // namespace

class WireDragTest : public CanvasFixture
{
protected:
    // The base SetUp can stop with a fatal failure; adding plug-ins to a half-built fixture would
    // only pile more failures onto that one, so the test body is left to gtest's skip.
    void SetUp() override
    {
        CanvasFixture::SetUp();

        if (HasFatalFailure())
            return;

        // Each test starts with these three nodes: echo and fussy come from VST3 paths and delay
        // from the LV2 URI, each placed at its given position pair.
        echo = addVst3 (TARSOMA_STATEECHO_VST3_PATH, { 0.25, 0.3 });
        delay = addLv2 (mdaDelay, { 0.5, 0.6 });
        fussy = addVst3 (TARSOMA_BUSFUSSY_VST3_PATH, { 0.75, 0.3 });
        // Tests look up pins and boxes straight away, so the canvas must first catch up with the
        // three added nodes.
        waitForCanvasInStep();
    }

    /** Drags from the centre of one pin to the centre of another. */
    void dragPinToPin (Pin& from, Pin& to)
    {
        // Pressing at the pin's exact centre matters where a wire end overlaps the pin, as in
        // PressingAPinWhereAWireEndsStartsASecondWire.
        pointer.drag (from, from.getLocalBounds().getCentre().toFloat(), to, to.getLocalBounds().getCentre().toFloat());
    }

    // These ids are filled in SetUp and name the nodes in every pin(), box() and Connection below.
    NodeID echo, delay, fussy;
};

TEST_F (WireDragTest, FromAnOutputPinToAnInputPinConnects)
{
    // The third argument of pin() is true for an input pin, so this drags echo's output channel 0
    // onto delay's input channel 1.
    dragPinToPin (pin (echo, 0, false), pin (delay, 1, true));

    const Connection expected { { echo, 0 }, { delay, 1 } };
    EXPECT_TRUE (audioGraph().isConnected (expected));
    EXPECT_EQ (panel().getDraggedWire(), nullptr);

    // The resting wire component appears only once the canvas has caught up with the new
    // connection, so findWire needs this wait.
    waitForCanvasInStep();
    auto* wire = panel().findWire (expected);
    ASSERT_NE (wire, nullptr);

    // The wire runs between the two pins' centres.
    const auto [source, destination] = wire->getEnds();
    EXPECT_EQ (source, box (echo).pinCentre (0, false));
    EXPECT_EQ (destination, box (delay).pinCentre (1, true));
}

TEST_F (WireDragTest, FromAnInputPinToAnOutputPinConnectsTheOtherWayRound)
{
    // The drag starts at an input, yet the connection is stored source-first: delay's output 0
    // becomes the source and fussy's input 2 the destination.
    dragPinToPin (pin (fussy, 2, true), pin (delay, 0, false));

    EXPECT_TRUE (audioGraph().isConnected (Connection { { delay, 0 }, { fussy, 2 } }));
    waitForCanvasInStep();
}

TEST_F (WireDragTest, RefusedDragsConnectNothing)
{
    const auto midi = addLv2 (midiChannelFilter, { 0.2, 0.8 });
    // This existing echo-to-delay connection gives the last case something to duplicate.
    audioGraph().addConnection ({ { echo, 0 }, { delay, 0 } });
    waitForCanvasInStep();

    struct Case
    {
        const char* what;
        NodeID fromNode;
        int fromChannel;
        bool fromInput;
        NodeID toNode;
        int toChannel;
        bool toInput;
    };

    // The canvas shows a node's MIDI pin at JUCE's midiChannelIndex, so pin(midi, midiPort, ...)
    // picks that pin rather than an audio channel.
    const auto midiPort = juce::AudioProcessorGraph::midiChannelIndex;
    const Case cases[] {
        { "output to an input of the same node", echo, 0, false, echo, 1, true },
        { "MIDI output to an audio input", midi, midiPort, false, delay, 0, true },
        { "audio output to a MIDI input", echo, 1, false, midi, midiPort, true },
        { "output to another output", echo, 0, false, delay, 0, false },
        { "input to another input", echo, 0, true, delay, 1, true },
        { "a connection that is there already", echo, 0, false, delay, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh snapshot per case means one case's effect cannot hide another's, and
        // SCOPED_TRACE puts the case's text on any failure.
        const auto before = audioGraph().getConnections();

        dragPinToPin (pin (c.fromNode, c.fromChannel, c.fromInput), pin (c.toNode, c.toChannel, c.toInput));

        EXPECT_EQ (audioGraph().getConnections(), before);
        EXPECT_EQ (panel().getDraggedWire(), nullptr);
        // The canvas is let settle between cases so the next case's pins are looked up on current
        // components.
        waitForCanvasInStep();
    }
}

TEST_F (WireDragTest, TheFreeEndSnapsOnlyToAPinThatWouldConnect)
{
    audioGraph().addConnection ({ { echo, 0 }, { delay, 0 } });
    waitForCanvasInStep();

    auto& start = pin (echo, 0, false);
    // A press with no release leaves a wire being dragged from echo's output 0.
    pointer.press (start, start.getLocalBounds().getCentre().toFloat());

    // Over a pin that would connect: the end sits on the pin's centre and the wire shows its name.
    auto& fitting = pin (delay, 1, true);
    // This point lies in the pin's own coordinates, away from its centre, so a snapped end (the
    // centre) differs from the pointer position.
    const juce::Point<float> offCentre (5.0f, 6.0f);
    pointer.dragTo (fitting, offCentre);
    auto* wire = panel().getDraggedWire();
    ASSERT_NE (wire, nullptr);
    EXPECT_EQ (wire->lastDestinationEnd, box (delay).pinCentre (1, true));
    EXPECT_EQ (wire->getTooltip(), fitting.getTooltip());

    // Over the pin it is already connected to: no snap, no name.
    auto& connected = pin (delay, 0, true);
    pointer.dragTo (connected, offCentre);
    // Without a snap, the free end follows the pointer, converted from the pin's coordinates into
    // the panel's.
    EXPECT_EQ (wire->lastDestinationEnd, panel().getLocalPoint (&connected, offCentre));
    EXPECT_EQ (wire->getTooltip(), juce::String());

    const auto before = audioGraph().getConnections();
    // Releasing over the pin it is already connected to adds no duplicate connection.
    pointer.release();
    EXPECT_EQ (audioGraph().getConnections(), before);
    EXPECT_EQ (panel().getDraggedWire(), nullptr);
}

TEST_F (WireDragTest, AWireDraggedByOneEndToAnotherPinMovesThatEnd)
{
    // This second delay node is the new destination for the second drag.
    const auto other = addLv2 (mdaDelay, { 0.25, 0.85 });
    const Connection original { { echo, 0 }, { delay, 0 } };
    audioGraph().addConnection (original);
    waitForCanvasInStep();

    // Grabbed near its source end, the wire's source goes to the new output pin.
    {
        auto* wire = panel().findWire (original);
        ASSERT_NE (wire, nullptr);
        auto& target = pin (fussy, 1, false);
        // The press is on the panel, not on a pin, so it picks up the wire itself; 0.25 of the way
        // along lies nearer the source end.
        pointer.drag (panel(), pointOnWire (*wire, 0.25f), target, target.getLocalBounds().getCentre().toFloat());
    }

    const Connection movedSource { { fussy, 1 }, { delay, 0 } };
    EXPECT_FALSE (audioGraph().isConnected (original));
    EXPECT_TRUE (audioGraph().isConnected (movedSource));
    // A count of one shows the drag replaced the connection rather than adding a second one.
    EXPECT_EQ (audioGraph().getConnections().size(), 1u);
    waitForCanvasInStep();

    // Grabbed near its destination end, its destination goes to the new input pin.
    {
        auto* wire = panel().findWire (movedSource);
        ASSERT_NE (wire, nullptr);
        auto& target = pin (other, 1, true);
        // At 0.75 of the way along, the press lies nearer the destination end, so that end is the
        // one that moves.
        pointer.drag (panel(), pointOnWire (*wire, 0.75f), target, target.getLocalBounds().getCentre().toFloat());
    }

    EXPECT_TRUE (audioGraph().isConnected (Connection { { fussy, 1 }, { other, 1 } }));
    EXPECT_EQ (audioGraph().getConnections().size(), 1u);
    waitForCanvasInStep();
}

TEST_F (WireDragTest, AWireLetGoOnEmptyCanvasTakesItsConnectionAway)
{
    const Connection connection { { echo, 1 }, { delay, 1 } };
    audioGraph().addConnection (connection);
    waitForCanvasInStep();

    auto* wire = panel().findWire (connection);
    ASSERT_NE (wire, nullptr);
    // The drop point is taken to be free of pins, so releasing there removes the connection
    // instead of moving it.
    pointer.drag (panel(), pointOnWire (*wire, 0.3f), panel(), { 900.0f, 40.0f });

    EXPECT_TRUE (audioGraph().getConnections().empty());
    EXPECT_EQ (panel().getDraggedWire(), nullptr);
    waitForCanvasInStep();
    // After the rebuild, no resting wire is left for the removed connection.
    EXPECT_TRUE (restingWires().isEmpty());
}

TEST_F (WireDragTest, AClickOnAWireChangesNothing)
{
    const Connection connection { { echo, 0 }, { delay, 0 } };
    audioGraph().addConnection (connection);
    waitForCanvasInStep();

    auto* wire = panel().findWire (connection);
    ASSERT_NE (wire, nullptr);
    // A press and release with no movement must neither pick up nor drop the wire.
    pointer.click (panel(), pointOnWire (*wire, 0.5f));

    EXPECT_TRUE (audioGraph().isConnected (connection));
    // The same pointer shows the wire component was not rebuilt or replaced.
    EXPECT_EQ (panel().findWire (connection), wire);
    EXPECT_EQ (panel().getDraggedWire(), nullptr);
}

TEST_F (WireDragTest, PressingAPinWhereAWireEndsStartsASecondWire)
{
    const Connection first { { echo, 0 }, { delay, 0 } };
    audioGraph().addConnection (first);
    waitForCanvasInStep();

    // The pin's centre lies within the wire's end, which leaves the press to the pin.
    dragPinToPin (pin (echo, 0, false), pin (fussy, 0, true));

    // The first connection stays; the drag adds a second one from the same output.
    EXPECT_TRUE (audioGraph().isConnected (first));
    EXPECT_TRUE (audioGraph().isConnected (Connection { { echo, 0 }, { fussy, 0 } }));
    waitForCanvasInStep();
}

TEST_F (WireDragTest, ARebuildInTheMiddleOfADragKeepsTheDraggedWire)
{
    auto& start = pin (echo, 1, false);
    pointer.press (start, start.getLocalBounds().getCentre().toFloat());
    // The free end is left over empty canvas, so the drag is still in progress when the rebuild
    // happens.
    pointer.dragTo (panel(), { 500.0f, 500.0f });

    auto* dragged = panel().getDraggedWire();
    ASSERT_NE (dragged, nullptr);

    // No connection exists yet, so the rebuild creates no resting wire; the dragged wire must
    // survive the rebuild untouched.
    panel().rebuildComponents();
    EXPECT_EQ (panel().getDraggedWire(), dragged);
    EXPECT_TRUE (restingWires().isEmpty());

    auto& target = pin (delay, 0, true);
    pointer.dragTo (target, target.getLocalBounds().getCentre().toFloat());
    pointer.release();
    // Finishing the drag after the rebuild still connects.
    EXPECT_TRUE (audioGraph().isConnected (Connection { { echo, 1 }, { delay, 0 } }));
}
