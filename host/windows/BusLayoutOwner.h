#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** What the bus-layout editor needs of whoever owns its node's graph: the graph document, which
    hands itself down through the window it makes for the editor.
*/
class BusLayoutOwner
{
public:
    virtual ~BusLayoutOwner() = default;

    /** Makes a change of the node's buses through the graph that plays the node, which holds the
        audio thread off it meanwhile; returns what the change returns, whether the processor took
        it.
    */
    virtual bool changeBuses (juce::AudioProcessorGraph::NodeID nodeId, const std::function<bool()>& change) = 0;

    /** The node's buses have changed, so its connections no longer fit its pins. */
    virtual void nodeBusesChanged (juce::AudioProcessorGraph::NodeID nodeId) = 0;
};
