#pragma once

#include "HostAppFixture.h"
#include "app/PluginHostApp.h"
#include "PointerDriver.h"
#include "canvas/GraphEditorPanel.h"
#include "canvas/PinComponent.h"
#include "canvas/PluginComponent.h"
#include "canvas/ConnectorComponent.h"

#include <memory>

/** The host started in-process, its main window at a known size with the graph editor panel over
    the document component, and the window focused, as a user's window is while it is worked in.
    Plug-ins are real: Velunda.vst3, the in-tree test plug-ins and Debian's LV2 plug-ins.
*/
class CanvasFixture : public HostAppFixture
{
protected:
    using NodeID = juce::AudioProcessorGraph::NodeID;
    using Box = GraphEditorPanel::PluginComponent;
    using Pin = GraphEditorPanel::PinComponent;
    using Wire = GraphEditorPanel::ConnectorComponent;

    void SetUp() override;
    void TearDown() override;

    GraphEditorPanel& panel() const { return *editorPanel; }
    juce::AudioProcessorGraph& audioGraph() const;

    /** The one plug-in of that format at the file or identifier (a VST3 bundle, an LV2 URI). */
    juce::PluginDescription describe (const juce::String& formatName, const juce::String& fileOrIdentifier) const;

    /** Adds the plug-in at once at the relative position and waits for its box. */
    NodeID addPlugin (const juce::PluginDescription& description, juce::Point<double> position);
    NodeID addVst3 (const juce::String& path, juce::Point<double> position) { return addPlugin (describe ("VST3", path), position); }
    NodeID addLv2 (const juce::String& uri, juce::Point<double> position) { return addPlugin (describe ("LV2", uri), position); }

    /** The built-in node of that name ("Audio Input", "Audio Output"). */
    NodeID builtInNode (const juce::String& name) const;

    Box& box (NodeID node) const;
    Pin& pin (NodeID node, int channel, bool isInput) const;

    /** The panel's resting wires. */
    juce::Array<Wire*> restingWires() const;

    /** Waits until the canvas shows exactly the graph's nodes and connections. */
    void waitForCanvasInStep() const;

    /** A point on a wire, a fraction of the way along its curve from the source. */
    juce::Point<float> pointOnWire (const Wire& wire, float fraction) const;

    /** The open popup menu's item with this text, once it shows. */
    juce::Component* waitForMenuItem (const juce::String& text) const;

    /** Chooses the item of the open menu, as a screen reader chooses it. */
    void chooseMenuItem (const juce::String& text) const;

    /** Waits until no popup menu is open and what the closing menu posted has run. */
    void waitForMenusClosed() const;

    /** Right-clicks the box's body and picks the node-menu entry. */
    void chooseFromNodeMenu (NodeID node, const juce::String& entry);

    /** The pixel at a point of the component as it paints itself. */
    static juce::Colour pixelAt (juce::Component& component, juce::Point<int> position);

    PointerDriver pointer;

private:
    std::unique_ptr<GraphEditorPanel> ownPanel;
    GraphEditorPanel* editorPanel = nullptr;
};
