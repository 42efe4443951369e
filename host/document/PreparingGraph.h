#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <set>

/** The framework's processing graph, made to prepare every node it holds for what it plays, and
    to release the plug-in of every node it loses while it plays.

    The framework's graph (JUCE 7.0.5) prepares a node when it first meets the node's id while it
    is prepared, and takes that id as prepared until it is prepared for other settings or released:
    a later node with the id of a removed one is never prepared. Graph files reuse ids by design
    (every node keeps its saved id, and a new graph's built-in nodes have the same low ids as most
    files), so the plug-ins of an opened graph would play unprepared (dry, or not even activated),
    and in double precision the built-in nodes, left in single precision, would be handed buffers of
    the other kind. Nor does the framework release a node that it loses.

    So the host adds and removes nodes only through the functions here, which stand in for the
    framework's own of the same names: a node with an id that the framework takes as prepared is
    prepared here, before the audio thread can meet it, and a node that leaves a prepared graph is
    first released. Every call runs on the message thread; the player may prepare and release the
    graph from the device's thread.
*/
class PreparingGraph : public juce::AudioProcessorGraph
{
public:
    PreparingGraph() = default;

    /** Adds a node as the framework does; one that the framework would take as prepared already is
        prepared here first.
    */
    Node::Ptr addNode (std::unique_ptr<juce::AudioProcessor> processor, NodeID nodeId = {}, UpdateKind updateKind = UpdateKind::sync);

    /** Removes a node and its connections, releasing its plug-in first if the graph is prepared. */
    Node::Ptr removeNode (NodeID nodeId, UpdateKind updateKind = UpdateKind::sync);
    Node::Ptr removeNode (Node* node, UpdateKind updateKind = UpdateKind::sync);

    /** Removes every node and connection, releasing the plug-ins first if the graph is prepared. */
    void clear (UpdateKind updateKind = UpdateKind::sync);

    /** Makes a change of the node's buses while the graph plays on around it. A plug-in may change
        its buses only while it is not playing (the framework's VST3 hosting refuses, or answers
        wrongly, otherwise), and the graph renders a node with buffers for the channels it had when
        its render sequence was built. So the audio thread is held off the graph for the change;
        in a prepared graph the plug-in is released first and prepared again after; then the
        connections the change made illegal are dropped and the render sequence is built anew for
        the node's channels.
    */
    void changeBuses (Node& node, const std::function<void()>& change);

    /** Hands each plug-in the parameter changes it was given while the graph did not play. The
        plug-in formats pass a change on to the plug-in only as it processes, so with no audio
        device a plug-in's state would still hold the values from before the change. A graph that
        plays passes them on with its next block; otherwise each plug-in with parameters is
        prepared, processes one block of silence and is released again.
    */
    void flushParameterChanges();

    /** The same for one node. */
    void flushParameterChanges (NodeID nodeId);

    /** Whether the player has the graph prepared, and so every node in it. */
    bool isPrepared() const;

    void prepareToPlay (double newSampleRate, int newBlockSize) override;
    void releaseResources() override;

private:
    struct Settings
    {
        ProcessingPrecision precision;
        double sampleRate;
        int blockSize;

        bool operator== (const Settings& other) const noexcept
        {
            return precision == other.precision && sampleRate == other.sampleRate && blockSize == other.blockSize;
        }

        bool operator!= (const Settings& other) const noexcept { return ! operator== (other); }
    };

    /** Prepares the processor as the framework prepares its nodes. */
    void prepare (juce::AudioProcessor& processor, const Settings& settings);

    /** Stops the audio thread from running the node, which it may still do until the graph's next
        render sequence is in place, and releases its plug-in.
    */
    static void release (Node& node);

    void flushNode (Node& node);

    juce::CriticalSection lock;

    /** What the graph is prepared for; none while it is released. */
    std::optional<Settings> preparedFor;

    /** What the graph was prepared for last, even if it is released now. */
    std::optional<Settings> lastPreparedFor;

    /** Ids of the nodes removed since the graph was prepared for its settings: the framework takes
        a new node with such an id as prepared already.
    */
    std::set<NodeID> idsTakenAsPrepared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreparingGraph)
};
