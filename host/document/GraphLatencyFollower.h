#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

/** Keeps the graph's latency, and the delays that align its parallel paths, in step with its
    plug-ins. The framework's graph works them out only when it rebuilds, so a plug-in whose
    latency changes later (Velunda's, once a restored filter has loaded) would leave the graph
    reporting the old figure. The follower listens to every node's processor and rebuilds the
    graph on the message thread when one reports a new latency.
*/
class GraphLatencyFollower : private juce::ChangeListener, private juce::AudioProcessorListener, private juce::AsyncUpdater
{
public:
    explicit GraphLatencyFollower (juce::AudioProcessorGraph& graph);
    ~GraphLatencyFollower() override;

private:
    using Latencies = std::vector<std::pair<juce::AudioProcessorGraph::NodeID, int>>;

    /** Listens to the processors of nodes added since the last look. */
    void followNodes();

    /** Every node's latency now, in node order. */
    Latencies currentLatencies() const;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override;
    void handleAsyncUpdate() override;

    juce::AudioProcessorGraph& graph;

    /** The latencies the graph was last rebuilt for: the framework's own rebuilds make some
        processors report again, which must not start another rebuild.
    */
    Latencies builtLatencies;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphLatencyFollower)
};
