#pragma once

#include "GraphEditorPanel.h"

/** One audio channel or MIDI port of a node box: a wire is drawn out of it by dragging. Inputs
    sit on the top edge of the box, outputs on the bottom edge; each bus of the node has its own
    colour, MIDI ports are red.
*/
class GraphEditorPanel::PinComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    PinComponent (GraphEditorPanel& editor, NodeAndChannel endpoint, bool isInput);
    ~PinComponent() override = default;

    /** The colour of a pin of that kind and bus; a wire takes the colour of bus 0. */
    static juce::Colour colourFor (bool isMidi, int busIndex);

    /** This pin's colour. */
    juce::Colour getColour() const;

    bool isMidi() const noexcept { return endpoint.isMIDI(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    GraphEditorPanel& editor;
    PluginGraph& document;
    const NodeAndChannel endpoint;
    const bool inputSide;
    int busIndex = 0;

    static constexpr int size = 16;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinComponent)
};
