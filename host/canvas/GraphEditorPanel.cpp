/*
 * Keeps the canvas's child components in step with the graph document, and runs wire drags and the
 * canvas menu. Change notices from the document and from its graph, and each resize, all lead to
 * rebuildComponents. It deletes the boxes and wires whose node or connection has gone, refreshes
 * the rest, and then adds what is missing, with wires added last because their ends come from the
 * boxes' pins. A drag runs through beginWireDrag, dragWire and endWireDrag in that order, driven
 * by pin mouse events. The dragged wire is held apart from the wires array, and only the
 * addConnection call at the end of a drag changes the graph. A right click, or a long press on a
 * touch device, opens a menu that adds a plug-in where it was opened.
 */
#include "GraphEditorPanel.h"

#include "ConnectorComponent.h"
#include "KeptNodeComponent.h"
#include "LongPress.h"
#include "PinComponent.h"
#include "PluginComponent.h"

GraphEditorPanel::GraphEditorPanel (PluginGraph& d) : document (d)
{
    document.addChangeListener (this);

    // The graph reports when it is prepared for another device set-up, which gives the built-in
    // nodes other channels, and when the connections that waited for those channels are made.
    // Neither is an edit, so the document sends nothing for them.
    document.graph.addChangeListener (this);
    // paint fills the whole area with the background colour, so the panel can be marked opaque and
    // whatever lies behind it need not be painted.
    setOpaque (true);
}

GraphEditorPanel::~GraphEditorPanel()
{
    // Listening stops before any child goes, so no change notice can rebuild the panel while it is
    // being taken apart.
    document.graph.removeChangeListener (this);
    document.removeChangeListener (this);
    // The dragged wire is not in wires, so it is deleted on its own.
    draggedWire.reset();
    nodeBoxes.clear();
    keptNodeBoxes.clear();
    wires.clear();
}

void GraphEditorPanel::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void GraphEditorPanel::resized()
{
    // Boxes place their centres at fractions of the panel's size, so a new size moves every box
    // and, with them, the wire ends.
    rebuildComponents();
}

void GraphEditorPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The two broadcasters are not told apart: each notice leads to one full rebuild.
    rebuildComponents();
}

//==============================================================================
void GraphEditorPanel::rebuildComponents()
{
    // Everything that has gone is removed first, then what stays is refreshed, then what is
    // missing is added. Each removal loop walks backwards so that remove (i) leaves the indices
    // still to visit valid.
    const auto& graph = document.graph;
    const auto& keptNodes = document.getKeptNodes();

    // A box whose id now belongs to another node (opening a file reuses ids) goes as well: what it
    // shows was taken from its own node.
    for (int i = nodeBoxes.size(); --i >= 0;)
        if (const auto* box = nodeBoxes.getUnchecked (i); graph.getNodeForId (box->nodeId) != box->ownNode.get())
            nodeBoxes.remove (i);

    // A kept box goes once its id is no longer among the kept nodes.
    for (int i = keptNodeBoxes.size(); --i >= 0;)
        if (! keptNodes.contains (keptNodeBoxes.getUnchecked (i)->nodeId))
            keptNodeBoxes.remove (i);

    // Only resting wires are checked here, so a wire being dragged survives a rebuild in the
    // middle of a drag.
    for (int i = wires.size(); --i >= 0;)
        if (! graph.isConnected (wires.getUnchecked (i)->link))
            wires.remove (i);

    // Surviving boxes take their size, place and pins from their node before any new wire asks for
    // pin centres.
    for (auto* box : nodeBoxes)
        box->refresh();

    for (auto* box : keptNodeBoxes)
        box->refresh();

    for (const auto* node : graph.getNodes())
    {
        // A new box is refreshed at once, so it has its size, place and pins before the wires
        // below are refreshed.
        if (findNodeBox (node->nodeID) == nullptr)
        {
            auto* box = nodeBoxes.add (new PluginComponent (*this, node->nodeID));
            addAndMakeVisible (box);
            box->refresh();
        }
    }

    // Once every box has its pins: a wire's ends, and whether it is shown, follow from them.
    for (auto* wire : wires)
        wire->refresh();

    // Kept nodes have no pins, so no wire depends on them and their boxes can come after the wire
    // refresh.
    for (const auto& node : keptNodes.getNodes())
    {
        if (findKeptNodeBox (node.id) == nullptr)
        {
            auto* box = keptNodeBoxes.add (new KeptNodeComponent (*this, node.id));
            addAndMakeVisible (box);
            box->refresh();
        }
    }

    for (const auto& connection : graph.getConnections())
    {
        // findWire searches only resting wires, so a connection whose wire is being dragged can
        // gain a second wire here.
        if (findWire (connection) == nullptr)
        {
            auto* wire = wires.add (new ConnectorComponent (*this));
            addAndMakeVisible (wire);
            wire->setSourcePin (connection.source);
            wire->setDestinationPin (connection.destination);
        }
    }
}

GraphEditorPanel::PluginComponent* GraphEditorPanel::findNodeBox (NodeID nodeId) const
{
    // A linear search; the first box with that id is returned.
    for (auto* box : nodeBoxes)
        if (box->nodeId == nodeId)
            return box;

    return nullptr;
}

GraphEditorPanel::KeptNodeComponent* GraphEditorPanel::findKeptNodeBox (NodeID nodeId) const
{
    for (auto* box : keptNodeBoxes)
        if (box->nodeId == nodeId)
            return box;

    return nullptr;
}

GraphEditorPanel::ConnectorComponent* GraphEditorPanel::findWire (const Connection& connection) const
{
    // A match needs both ends to agree in node and in channel.
    for (auto* wire : wires)
        if (wire->link == connection)
            return wire;

    return nullptr;
}

GraphEditorPanel::PinComponent* GraphEditorPanel::findPinAt (juce::Point<float> position) const
{
    // Each box is asked for its deepest child at the point, given in the box's own coordinates.
    // Only plug-in boxes are searched, and where boxes overlap the first one in the array wins,
    // not the topmost.
    const auto point = position.toInt();

    for (auto* box : nodeBoxes)
        if (auto* pin = dynamic_cast<PinComponent*> (box->getComponentAt (point - box->getPosition())))
            return pin;

    return nullptr;
}

//==============================================================================
void GraphEditorPanel::beginWireDrag (NodeAndChannel source, NodeAndChannel destination, const juce::MouseEvent& e)
{
    auto* grabbed = dynamic_cast<ConnectorComponent*> (e.originalComponent);

    // When the drag starts on a resting wire, that same component is dragged. When it starts on a
    // pin, the event's component is a PinComponent, the cast yields null, and a fresh wire is
    // made.
    if (grabbed != nullptr && wires.contains (grabbed))
    {
        // Passing false moves the wire out of the array without deleting it, so that draggedWire
        // can take ownership.
        wires.removeObject (grabbed, false);
        draggedWire.reset (grabbed);
    }
    else
    {
        draggedWire = std::make_unique<ConnectorComponent> (*this);
    }

    // Whichever of the two pins has node 0 becomes the free end that follows the mouse.
    draggedWire->setSourcePin (source);
    draggedWire->setDestinationPin (destination);

    addAndMakeVisible (draggedWire.get());
    // toFront (false) raises the wire above the boxes without taking keyboard focus.
    draggedWire->toFront (false);

    // Places the free end at the mouse straight away, before any drag event arrives.
    dragWire (e);
}

void GraphEditorPanel::dragWire (const juce::MouseEvent& e)
{
    auto position = e.getEventRelativeTo (this).position;

    if (draggedWire == nullptr)
        return;

    // The tooltip is cleared on every move and set again only over a pin that would accept the
    // connection.
    draggedWire->setTooltip ({});

    if (auto* pin = findPinAt (position))
    {
        // The pin fills the free end only from the fitting side: a free source takes an output
        // pin, and a free destination takes an input pin. A pin on the wrong side leaves the
        // candidate unchanged.
        auto candidate = draggedWire->link;

        if (candidate.source.nodeID == NodeID() && ! pin->inputSide)
            candidate.source = pin->endpoint;
        else if (candidate.destination.nodeID == NodeID() && pin->inputSide)
            candidate.destination = pin->endpoint;

        if (document.graph.canConnect (candidate))
        {
            // The free end snaps to the pin's centre in panel coordinates. For example, a box at
            // (200, 100) with a pin at (40, 0, 16, 16) gives (248, 108).
            const auto* box = pin->getParentComponent();
            position = (box->getPosition() + pin->getBounds().getCentre()).toFloat();
            draggedWire->setTooltip (pin->getTooltip());
        }
    }

    // The end with node 0 takes the position; the other end stays on its pin.
    if (draggedWire->link.source.nodeID == NodeID())
        draggedWire->lastSourceEnd = position;
    else
        draggedWire->lastDestinationEnd = position;

    draggedWire->fitToEnds();
}

void GraphEditorPanel::endWireDrag (const juce::MouseEvent& e)
{
    if (draggedWire == nullptr)
        return;

    // The event may come from the dragged wire itself, which is deleted here: its position is
    // taken first.
    const auto position = e.getEventRelativeTo (this).position;

    draggedWire->setTooltip ({});
    // The link is copied before reset deletes the wire that holds it.
    auto connection = draggedWire->link;
    draggedWire.reset();

    const auto* pin = findPinAt (position);

    // Released over no pin: nothing is connected.
    if (pin == nullptr)
        return;

    // The pin must lie on the side of the free end, or the drop adds nothing.
    if (connection.source.nodeID == NodeID())
    {
        if (pin->inputSide)
            return;

        connection.source = pin->endpoint;
    }
    else
    {
        if (! pin->inputSide)
            return;

        connection.destination = pin->endpoint;
    }

    // canConnect is not asked here; accepting or refusing the connection is left to the graph.
    document.graph.addConnection (connection);
}

//==============================================================================
void GraphEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    if (LongPress::isTouchDevice())
    {
        // The press point is kept for timerCallback, which opens the menu there after menuDelayMs.
        touchPoint = e.position.toInt();
        startTimer (LongPress::menuDelayMs);
    }

    if (e.mods.isPopupMenu())
        showPluginMenu (e.position.toInt());
}

void GraphEditorPanel::mouseDrag (const juce::MouseEvent& e)
{
    // Moving further than cancelDistance from the press point cancels the pending long press.
    if (LongPress::isTouchDevice() && LongPress::movedTooFar (touchPoint.toFloat(), e.position))
        stopTimer();
}

void GraphEditorPanel::mouseUp (const juce::MouseEvent&)
{
    if (LongPress::isTouchDevice())
    {
        stopTimer();
        LongPress::dismissMenusSoon();
    }
}

void GraphEditorPanel::timerCallback()
{
    // The timer is stopped first, so the menu opens once per press.
    stopTimer();
    showPluginMenu (touchPoint);
}

void GraphEditorPanel::showPluginMenu (juce::Point<int> position)
{
    // A new menu replaces the previous one, which goes with it.
    pluginMenu = std::make_unique<juce::PopupMenu>();

    if (pluginMenuModel == nullptr)
        return;

    pluginMenuModel->buildCreatePluginMenu (*pluginMenu);
    // The SafePointer lets a choice made after the panel is deleted do nothing. The model is
    // checked again because setPluginMenu may have taken it back while the menu was open.
    pluginMenu->showMenuAsync ({}, [safeThis = juce::Component::SafePointer<GraphEditorPanel> (this), position] (int result) {
        if (safeThis == nullptr || safeThis->pluginMenuModel == nullptr)
            return;

        // A result that maps to no plug-in type adds nothing.
        if (const auto choice = safeThis->pluginMenuModel->menuIdToPluginType (result))
            safeThis->addPluginAtPoint (*choice, position);
    });
}

void GraphEditorPanel::addPluginAtPoint (const PluginChoice& choice, juce::Point<int> position)
{
    // A panel without area places the plug-in at its own corner rather than at no number at all.
    const auto width = (double) juce::jmax (1, getWidth());
    const auto height = (double) juce::jmax (1, getHeight());
    // The point is stored as fractions of the panel's size. For example, (300, 150) on a 600 × 300
    // panel gives (0.5, 0.5), which is how boxes place their centres.
    document.addPluginAt (choice, { position.x / width, position.y / height });
}
