/*
 * Makes the graph's built-in input and output nodes from a fixed list of factories, learning each
 * node's description by building one, and creates nodes by matching a requested name to those
 * descriptions.
 */
#include "InternalPluginFormat.h"

namespace
{
using IOProcessor = juce::AudioProcessorGraph::AudioGraphIOProcessor;

std::unique_ptr<juce::AudioPluginInstance> makeIONode (IOProcessor::IODeviceType type)
{
    return std::make_unique<IOProcessor> (type);
}
} // namespace

InternalPluginFormat::InternalPluginFormat()
    : factories { [] { return makeIONode (IOProcessor::audioInputNode); }, [] { return makeIONode (IOProcessor::audioOutputNode); } }
{
    // Runs once factories is filled; descriptions[i] then belongs to factories[i].
    collectDescriptions();
}

void InternalPluginFormat::collectDescriptions()
{
    for (const auto& factory : factories)
        descriptions.push_back (factory()->getPluginDescription());
}

std::unique_ptr<juce::AudioPluginInstance> InternalPluginFormat::createInstanceNow (const juce::String& name) const
{
    for (size_t i = 0; i < descriptions.size(); ++i)
        if (descriptions[i].name.equalsIgnoreCase (name))
            return factories[i]();

    return {};
}

void InternalPluginFormat::createPluginInstance (const juce::PluginDescription& description, double, int, PluginCreationCallback callback)
{
    // The callback runs before this returns, with an error text for any unknown name.
    if (auto instance = createInstanceNow (description.name))
        callback (std::move (instance), {});
    else
        callback (nullptr, "Invalid internal plugin name");
}
