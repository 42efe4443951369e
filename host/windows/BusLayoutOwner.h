#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** What the bus-layout editor needs of whoever owns its node's graph: the graph document, which
    hands itself down through the window it makes for the editor.
*/
class BusLayoutOwner
{
public:
    virtual ~BusLayoutOwner() = default;

    /** The graph to prepare the processor in again when the editor closes; none while the owner
        is being deleted, when nothing plays the graph any more.
    */
    virtual juce::AudioProcessorGraph* getGraphToPrepareIn() = 0;

    /** The node's buses have changed, so its connections no longer fit its pins. */
    virtual void nodeBusesChanged (juce::AudioProcessorGraph::NodeID nodeId) = 0;
};
