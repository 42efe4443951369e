#pragma once

#include "LaterEventLoopPass.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The plug-ins of nodes that have left the graph, kept until a later pass of the event loop than
    the one in which their windows went, then deleted, each once nothing else holds its node.

    A plug-in editor's run loop (the framework's VST3 hosting keeps one for as long as any VST3
    instance or editor lives) may still be due to be called in the pass in which its editors are
    deleted, after the callback that deleted them; deleting the last instance in that same pass would
    delete the run loop under that call (see LaterEventLoopPass). A node that something else still
    holds waits for it: the graph's render sequence for a while after a removal while audio runs,
    the node's box on the canvas until the canvas has caught up with the graph.

    A VST3 plug-in's component is kept, too, until its instance has gone: the framework's hosting
    lets go of the component before its audio processor and connection points, which plug-ins built
    on some frameworks take as being deleted while still in use.

    Message thread only.
*/
class RetiredPlugins : private juce::Timer
{
public:
    RetiredPlugins();

    /** Deletes every retired plug-in now, as far as nothing else holds it. */
    ~RetiredPlugins() override;

    /** Takes the node, whose windows must have gone already, to be let go of later. */
    void retire (juce::AudioProcessorGraph::Node::Ptr node);

    /** Lets go of every retired node now. */
    void releaseAll();

private:
    class Retired;

    /** Deletes the plug-ins that only this holds; the others wait. */
    void releaseUnshared();
    void timerCallback() override;

    std::vector<std::unique_ptr<Retired>> retired;
    LaterEventLoopPass laterPass { [this] { releaseUnshared(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RetiredPlugins)
};
