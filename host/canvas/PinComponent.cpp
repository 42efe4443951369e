/*
 * Makes one pin of a plug-in box. Its tooltip names the bus and channel type, or MIDI, and it is
 * drawn as a dot with a stem toward the box's body. A pin only starts, moves and ends wire drags
 * on the panel. Its bus index, found while building the tooltip, also picks its colour.
 */
#include "PinComponent.h"

namespace
{
const juce::Colour audioPinColour (0xff88c2f9);
const juce::Colour midiPinColour (0xffff0000);
} // namespace

GraphEditorPanel::PinComponent::PinComponent (GraphEditorPanel& e, NodeAndChannel pin, bool isInput)
    : editor (e), document (e.document), endpoint (pin), inputSide (isInput)
{
    // A pin whose node is not in the graph gets no tooltip and keeps bus 0.
    if (const auto* node = document.graph.getNodeForId (endpoint.nodeID))
    {
        juce::String tip;

        if (endpoint.isMIDI())
        {
            tip = isInput ? "MIDI Input" : "MIDI Output";
        }
        else
        {
            auto& processor = *node->getProcessor();
            // This call also writes the bus index into the busIndex member, which colours the pin.
            // MIDI pins skip it and keep bus 0.
            const auto channel = processor.getOffsetInBusBufferForAbsoluteChannelIndex (isInput, endpoint.channelIndex, busIndex);

            if (const auto* bus = processor.getBus (isInput, busIndex))
                tip = bus->getName() + ": "
                      + juce::AudioChannelSet::getAbbreviatedChannelTypeName (bus->getCurrentLayout().getTypeOfChannel (channel));
            else
                tip = (isInput ? "Main Input: " : "Main Output: ") + juce::String (endpoint.channelIndex + 1);
        }

        setTooltip (tip);
    }

    setSize (size, size);
}

juce::Colour GraphEditorPanel::PinComponent::colourFor (bool midi, int bus)
{
    // Each bus rotates the hue by a fifth of a turn: bus 1 by 0.2 and bus 2 by 0.4, while bus 5
    // comes back to the base colour.
    return (midi ? midiPinColour : audioPinColour).withRotatedHue ((float) bus / 5.0f);
}

juce::Colour GraphEditorPanel::PinComponent::getColour() const
{
    return colourFor (endpoint.isMIDI(), busIndex);
}

void GraphEditorPanel::PinComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    juce::Path shape;
    shape.addEllipse (w * 0.25f, h * 0.25f, w * 0.5f, h * 0.5f);
    // The stem runs from the dot to the edge facing the body: an input pin's stem goes down, and
    // an output pin's stem goes up.
    shape.addRectangle (w * 0.4f, inputSide ? h * 0.5f : 0.0f, w * 0.2f, h * 0.5f);

    g.setColour (getColour());
    g.fillPath (shape);
}

void GraphEditorPanel::PinComponent::mouseDown (const juce::MouseEvent& e)
{
    // Node 0, channel 0, marks the free end. A press on an input pin drags a wire whose source is
    // free, and a press on an output pin drags one whose destination is free.
    const NodeAndChannel none { {}, 0 };

    if (inputSide)
        editor.beginWireDrag (none, endpoint, e);
    else
        editor.beginWireDrag (endpoint, none, e);
}

void GraphEditorPanel::PinComponent::mouseDrag (const juce::MouseEvent& e)
{
    editor.dragWire (e);
}

void GraphEditorPanel::PinComponent::mouseUp (const juce::MouseEvent& e)
{
    editor.endWireDrag (e);
}
