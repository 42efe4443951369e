#pragma once

#include "GraphEditorPanel.h"

#include <utility>

/** The wire of one connection: a curve from an output pin down to an input pin with an arrowhead
    at its middle. Dragging it by one end takes the connection out of the graph and lets that end
    be dropped on another pin; dropped anywhere else, the connection is gone. A wire being drawn
    out of a pin has one free end, marked by node 0.
*/
class GraphEditorPanel::ConnectorComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ConnectorComponent (GraphEditorPanel& editor);
    ~ConnectorComponent() override = default;

    void setSourcePin (NodeAndChannel pin);
    void setDestinationPin (NodeAndChannel pin);

    /** Shows the wire only while both its ends have pins, and fits it again when one of its ends
        has moved.
    */
    void refresh();

    /** Sets the bounds from the two ends and draws the wire anew. */
    void fitToEnds();

    /** The source end and the destination end, in panel coordinates: the pins' centres where the
        panel has boxes for them, else where the ends were last.
    */
    std::pair<juce::Point<float>, juce::Point<float>> getEnds() const;

    /** The colour the wire is drawn in. */
    juce::Colour getColour() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    GraphEditorPanel& editor;
    PluginGraph& document;
    Connection link { { {}, 0 }, { {}, 0 } };
    juce::Point<float> lastSourceEnd, lastDestinationEnd;
    juce::Path drawnPath, hitArea;
    bool beingDragged = false;

    /** Around each end the wire leaves the mouse to the pin beneath it. */
    static constexpr float endClearance = 7.0f;

private:
    /** Whether the end has a pin to be drawn from: the free end of a wire being drawn always has. */
    bool hasPin (NodeAndChannel end, bool isInput) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectorComponent)
};
