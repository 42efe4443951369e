#pragma once

#include "document/PluginGraph.h"
#include "document/PluginMenuModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The canvas on which the graph document is edited: one box per graph node and per node kept
    without its plug-in, one wire per connection, kept in step with the graph whenever the document, the audio devices or the
    panel's own size change. Wires are drawn out of pins, moved or removed by dragging one of their
    ends, and plug-ins are added from a menu opened on the empty canvas.

    Boxes and wires are made and deleted only by rebuildComponents, except the wire being dragged,
    which belongs to the drag alone, so that a rebuild in the middle of a drag neither deletes nor
    duplicates it. Everything runs on the message thread.
*/
class GraphEditorPanel : public juce::Component, public juce::ChangeListener, private juce::Timer
{
public:
    class PinComponent;
    class ConnectorComponent;
    class PluginComponent;
    class KeptNodeComponent;

    using NodeID = juce::AudioProcessorGraph::NodeID;
    using NodeAndChannel = juce::AudioProcessorGraph::NodeAndChannel;
    using Connection = juce::AudioProcessorGraph::Connection;

    explicit GraphEditorPanel (PluginGraph& document);
    ~GraphEditorPanel() override;

    /** Deletes the boxes and wires whose node or connection has gone (a box also when its node's
        id has passed to another node), refreshes the others, and adds those the graph has gained.
    */
    void rebuildComponents();

    /** The box of that node; none when the panel has no box for it. */
    PluginComponent* findNodeBox (NodeID nodeId) const;

    /** The box of that kept node; none when the panel has no box for it. */
    KeptNodeComponent* findKeptNodeBox (NodeID nodeId) const;

    /** The resting wire of exactly that connection; none when there is none. */
    ConnectorComponent* findWire (const Connection& connection) const;

    /** The pin under a point of the panel; none when no box has a pin there. */
    PinComponent* findPinAt (juce::Point<float> position) const;

    /** Starts dragging a new wire, or the wire the event came from; one of the two pins is the
        empty pin (node 0), which marks the free end.
    */
    void beginWireDrag (NodeAndChannel source, NodeAndChannel destination, const juce::MouseEvent& e);
    void dragWire (const juce::MouseEvent& e);

    /** Deletes the dragged wire and connects its pins when it was released over a fitting pin. */
    void endWireDrag (const juce::MouseEvent& e);

    /** The menu that the empty canvas offers plug-ins from; none, the default, offers no menu.
        The model must outlive the panel or be taken back first.
    */
    void setPluginMenu (PluginMenuModel* newModel) noexcept { pluginMenuModel = newModel; }

    /** The "Create Plug-in" menu of the panel's model, for a plug-in to be added at that point of
        the panel.
    */
    void showPluginMenu (juce::Point<int> position);
    void addPluginAtPoint (const PluginChoice& choice, juce::Point<int> position);

    /** The wire being dragged; none while no wire is dragged. */
    ConnectorComponent* getDraggedWire() const noexcept { return draggedWire.get(); }

    PluginGraph& document;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void timerCallback() override;

    juce::OwnedArray<PluginComponent> nodeBoxes;
    juce::OwnedArray<KeptNodeComponent> keptNodeBoxes;
    juce::OwnedArray<ConnectorComponent> wires;
    std::unique_ptr<ConnectorComponent> draggedWire;
    PluginMenuModel* pluginMenuModel = nullptr;
    std::unique_ptr<juce::PopupMenu> pluginMenu;
    juce::Point<int> touchPoint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphEditorPanel)
};
