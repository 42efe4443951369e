/*
 * Draws one connection of the graph as a wire between two pins, kept above the boxes. Its bounds
 * follow the two pin centres with a 4-pixel margin; resized() rebuilds the curve, the wider hit
 * area and the arrow from those ends, and refresh() hides the wire while a pin is missing and
 * refits it when an end has moved. Dragging the wire removes the connection from the graph and has
 * the editor drag a new wire from the end that was further from the mouse.
 */
#include "ConnectorComponent.h"

#include "PinComponent.h"
#include "PluginComponent.h"

GraphEditorPanel::ConnectorComponent::ConnectorComponent (GraphEditorPanel& e) : editor (e), document (e.document)
{
    setAlwaysOnTop (true);
}

void GraphEditorPanel::ConnectorComponent::setSourcePin (NodeAndChannel pin)
{
    if (link.source != pin)
    {
        link.source = pin;
        refresh();
    }
}

void GraphEditorPanel::ConnectorComponent::setDestinationPin (NodeAndChannel pin)
{
    if (link.destination != pin)
    {
        link.destination = pin;
        refresh();
    }
}

std::pair<juce::Point<float>, juce::Point<float>> GraphEditorPanel::ConnectorComponent::getEnds() const
{
    // When a node's box cannot be found, the end measured last is kept.
    auto source = lastSourceEnd;
    auto destination = lastDestinationEnd;

    if (const auto* box = editor.findNodeBox (link.source.nodeID))
        source = box->pinCentre (link.source.channelIndex, false);

    if (const auto* box = editor.findNodeBox (link.destination.nodeID))
        destination = box->pinCentre (link.destination.channelIndex, true);

    return { source, destination };
}

bool GraphEditorPanel::ConnectorComponent::hasPin (NodeAndChannel end, bool isInput) const
{
    // An unset end counts as present, so a wire with a free end is not hidden.
    if (end.nodeID == NodeID())
        return true;

    const auto* box = editor.findNodeBox (end.nodeID);
    return box != nullptr && box->findPin (end.channelIndex, isInput) != nullptr;
}

void GraphEditorPanel::ConnectorComponent::refresh()
{
    // The graph keeps a connection to a built-in node's channel that the audio device no longer
    // offers (another JACK client unplugged the host's port), silent, and plays it again once the
    // channel is back; meanwhile it has no pin to be drawn from.
    setVisible (hasPin (link.source, false) && hasPin (link.destination, true));

    const auto [source, destination] = getEnds();

    // Refits only when an end differs from the ends measured at the last resized().
    if (source != lastSourceEnd || destination != lastDestinationEnd)
        fitToEnds();
}

void GraphEditorPanel::ConnectorComponent::fitToEnds()
{
    const auto [p1, p2] = getEnds();

    // Example: ends (10,20) and (50,5) give an area at (6,1) that is 48 by 23.
    const juce::Rectangle<float> area (juce::jmin (p1.x, p2.x) - 4.0f, juce::jmin (p1.y, p2.y) - 4.0f, std::abs (p2.x - p1.x) + 8.0f,
                                       std::abs (p2.y - p1.y) + 8.0f);
    const auto bounds = area.getSmallestIntegerContainer();

    // Moving the wire without changing its size calls no resized(), yet the ends may have moved
    // within it (a box dragged sideways past the other end): the paths are rebuilt in any case.
    const auto sizeKept = bounds.getWidth() == getWidth() && bounds.getHeight() == getHeight();
    setBounds (bounds);

    if (sizeKept)
        resized();

    repaint();
}

void GraphEditorPanel::ConnectorComponent::resized()
{
    auto [p1, p2] = getEnds();
    lastSourceEnd = p1;
    lastDestinationEnd = p2;

    // The paths are built in the component's own coordinates.
    const auto origin = getPosition().toFloat();
    p1 -= origin;
    p2 -= origin;

    juce::Path curve;
    curve.startNewSubPath (p1);
    // The control points sit below the source and above the destination, one and two thirds of the
    // way down, so the wire leaves and enters its pins vertically.
    curve.cubicTo (p1.x, p1.y + (p2.y - p1.y) * 0.33f, p2.x, p1.y + (p2.y - p1.y) * 0.66f, p2.x, p2.y);

    hitArea.clear();
    // The hit area is 8 pixels wide, which is easier to grab than the 2.5-pixel wire that is
    // drawn.
    juce::PathStrokeType (8.0f).createStrokedPath (hitArea, curve);

    drawnPath.clear();
    juce::PathStrokeType (2.5f).createStrokedPath (drawnPath, curve);

    juce::Path arrow;
    arrow.addTriangle (-4.0f, 5.0f, -4.0f, -5.0f, 4.0f, 0.0f);
    // The triangle points along +x; rotating it by half pi minus atan2(dx, dy) turns it along the
    // wire. Example: a straight-down wire has atan2 equal to 0, so the arrow turns a quarter turn
    // and points down. It sits at the midpoint of the two ends.
    arrow.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi - std::atan2 (p2.x - p1.x, p2.y - p1.y))
                              .translated ((p1 + p2) * 0.5f));
    drawnPath.addPath (arrow);
    // Non-zero winding fills the arrow where it overlaps the stroke, rather than cutting a hole
    // there.
    drawnPath.setUsingNonZeroWinding (true);
}

juce::Colour GraphEditorPanel::ConnectorComponent::getColour() const
{
    // A wire is coloured as MIDI when either of its ends is MIDI.
    return PinComponent::colourFor (link.source.isMIDI() || link.destination.isMIDI(), 0);
}

void GraphEditorPanel::ConnectorComponent::paint (juce::Graphics& g)
{
    g.setColour (getColour());
    g.fillPath (drawnPath);
}

bool GraphEditorPanel::ConnectorComponent::hitTest (int x, int y)
{
    const auto local = juce::Point<int> (x, y).toFloat();

    if (! hitArea.contains (local, 1.0f))
        return false;

    const auto point = local + getPosition().toFloat();
    const auto [source, destination] = getEnds();
    // Points within endClearance of either end are refused, so clicks there go to what lies below.
    return point.getDistanceFrom (source) > endClearance && point.getDistanceFrom (destination) > endClearance;
}

void GraphEditorPanel::ConnectorComponent::mouseDown (const juce::MouseEvent&)
{
    beingDragged = false;
}

void GraphEditorPanel::ConnectorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (beingDragged)
    {
        editor.dragWire (e);
        return;
    }

    // A plain click leaves the connection in place.
    if (! e.mouseWasDraggedSinceMouseDown())
        return;

    beingDragged = true;
    // The connection is removed once, on the first real drag; the drags after it go straight to
    // the editor.
    document.graph.removeConnection (link);

    const auto position = e.position + getPosition().toFloat();
    const auto [source, destination] = getEnds();
    const NodeAndChannel none { {}, 0 };

    // The end nearer the mouse is let go and the far end is kept, so the user drags the end they
    // grabbed.
    if (position.getDistanceFrom (source) < position.getDistanceFrom (destination))
        editor.beginWireDrag (none, link.destination, e);
    else
        editor.beginWireDrag (link.source, none, e);
}

void GraphEditorPanel::ConnectorComponent::mouseUp (const juce::MouseEvent& e)
{
    // Only a drag that this wire began is ended here.
    if (beingDragged)
        editor.endWireDrag (e);
}
