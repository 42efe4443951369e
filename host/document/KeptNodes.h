#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The nodes of an opened graph file whose plug-ins could not be created here: a plug-in that is
    not installed on this machine, or one that the host or its plug-in format refuses to run.

    Each keeps its "FILTER" element exactly as it was read, with the plug-in's description, state
    and bus layout, its position and its window memory, so that saving the graph writes it back
    unchanged and the graph opens whole again where the plug-in can be created. A kept node is not
    in the processing graph and plays nothing; its id stays taken, so that no other node is given it.

    Message thread only.
*/
class KeptNodes
{
public:
    KeptNodes() = default;

    using NodeID = juce::AudioProcessorGraph::NodeID;

    struct Node
    {
        NodeID id;

        /** The plug-in's name as the element gives it. */
        juce::String name;

        /** Why the plug-in could not be created, as a sentence that names it. */
        juce::String reason;

        /** Where the canvas shows the node, relative, each coordinate 0 to 1. */
        juce::Point<double> position;

        /** The element as it was read. */
        juce::XmlElement element;
    };

    /** Keeps the node, unless one with its id is kept already; false if it was not kept. */
    bool keep (Node node);

    /** Forgets the node; false if none has that id. */
    bool remove (NodeID id);

    void clear();

    bool contains (NodeID id) const;

    /** The kept node of that id; none when there is no such node. */
    const Node* find (NodeID id) const;

    /** The largest id kept; 0 when no node is kept. */
    NodeID getHighestId() const;

    /** The kept nodes, in order of their ids. */
    const std::vector<Node>& getNodes() const noexcept { return nodes; }

private:
    std::vector<Node> nodes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeptNodes)
};
