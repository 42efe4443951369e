#include "GraphLatencyFollower.h"

GraphLatencyFollower::GraphLatencyFollower (juce::AudioProcessorGraph& g) : graph (g)
{
    graph.addChangeListener (this);
    followNodes();
    builtLatencies = currentLatencies();
}

GraphLatencyFollower::~GraphLatencyFollower()
{
    cancelPendingUpdate();
    graph.removeChangeListener (this);

    for (auto* node : graph.getNodes())
        node->getProcessor()->removeListener (this);
}

void GraphLatencyFollower::followNodes()
{
    // A processor lists a listener once, however often it is added.
    for (auto* node : graph.getNodes())
        node->getProcessor()->addListener (this);
}

GraphLatencyFollower::Latencies GraphLatencyFollower::currentLatencies() const
{
    Latencies latencies;

    for (auto* node : graph.getNodes())
        latencies.emplace_back (node->nodeID, node->getProcessor()->getLatencySamples());

    return latencies;
}

void GraphLatencyFollower::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followNodes();

    // A plug-in may have changed its latency before its node was followed: a restored state's
    // reload can run before the graph's change message arrives.
    triggerAsyncUpdate();
}

void GraphLatencyFollower::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // Plug-ins may report from any thread, the audio thread included: only post the rebuild.
    if (details.latencyChanged)
        triggerAsyncUpdate();
}

void GraphLatencyFollower::handleAsyncUpdate()
{
    auto latencies = currentLatencies();

    if (latencies == builtLatencies)
        return;

    // The framework offers no plain rebuild. Taking one connection out without a rebuild and
    // putting it back with one leaves the graph as it was and rebuilds it at once, with every
    // node's present latency; the audio thread never sees the graph without it.
    const auto connections = graph.getConnections();

    // Before the graph is prepared its input and output nodes have no channels, and the
    // connection would not go back; the graph's own preparation rebuilds it then.
    if (connections.empty() || ! graph.isConnectionLegal (connections.front()))
        return;

    builtLatencies = std::move (latencies);
    graph.removeConnection (connections.front(), juce::AudioProcessorGraph::UpdateKind::async);
    graph.addConnection (connections.front(), juce::AudioProcessorGraph::UpdateKind::sync);
}
