#pragma once

#include "GraphEditorPanel.h"
#include "windows/WindowKind.h"

#include <memory>

/** The box of one graph node: its name, its input pins along the top edge and its output pins
    along the bottom edge, drawn lighter while the node is bypassed. Dragging it moves the node
    (the position is kept relative to the panel's size); a double click opens the plug-in's
    window; a right click, or a long press on a touch device, opens the node menu.
*/
class GraphEditorPanel::PluginComponent : public juce::Component,
                                          public juce::Timer,
                                          private juce::AudioProcessorParameter::Listener,
                                          private juce::AsyncUpdater
{
public:
    PluginComponent (GraphEditorPanel& editor, NodeID nodeId);
    ~PluginComponent() override;

    /** Takes size, name, position and pins from the node, which must exist. */
    void refresh();

    /** The first pin of that channel and side; none when the box has no such pin. */
    const PinComponent* findPin (int channelIndex, bool isInput) const;

    /** The centre of the first pin of that channel and side, in panel coordinates; (0, 0) when
        the box has no such pin.
    */
    juce::Point<float> pinCentre (int channelIndex, bool isInput) const;

    void showNodeMenu();
    void saveStateToFile();
    void loadStateFromFile();

    /** Adds the "Auto-scale window" submenu for a VST or LV2 plug-in; nothing for any other. */
    void addAutoScaleMenu (const juce::AudioProcessorGraph::Node& node, juce::PopupMenu& menu);

    /** The colour the body is filled with: the text editor's background, lighter while bypassed. */
    juce::Colour getBodyColour() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    GraphEditorPanel& editor;
    PluginGraph& document;
    const NodeID nodeId;

    /** The node the box was made for. The graph may give its id to another node later (an opened
        file's nodes keep their saved ids), which needs a box of its own; the node is held so that
        no other node can be taken for it.
    */
    const juce::AudioProcessorGraph::Node::Ptr ownNode;
    juce::OwnedArray<PinComponent> pinList;
    int builtInputCount = 0, builtOutputCount = 0;
    const int pinExtent = 16;
    juce::Point<int> pressScreenPos;
    juce::Font nameFont { 13.0f, juce::Font::bold };
    int inputCount = 0, outputCount = 0;
    juce::DropShadowEffect dropShadow;
    std::unique_ptr<juce::PopupMenu> nodeMenu;
    std::unique_ptr<juce::FileChooser> stateChooser;
    const juce::String nameSuffix;

private:
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    juce::AudioProcessorParameter* findBypassParameter() const;
    void toggleBypass();
    void testStateRoundTrip();
    void loadStateFrom (const juce::File& file);

    /** Brings up the node's window of that kind. */
    void openWindow (WindowKind kind);

    /** A menu item's action that runs only while this box and its node still exist. */
    std::function<void()> nodeAction (std::function<void (PluginComponent&)> action);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginComponent)
};
