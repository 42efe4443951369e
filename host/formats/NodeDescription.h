#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

/** A node's plug-in description, had without asking a VST3 plug-in for it.

    The framework's VST3 hosting describes an instance by handing the plug-in's factory that
    instance's host context, which the factory keeps (JUCE 7.0.5). The context then outlives the
    instance, and a call that the plug-in makes to its host while it is being deleted, which the
    hosting queues for the message thread, later runs on the freed instance. So the document records
    on each node it adds the description its plug-in was made from, and a VST3 node is described by
    that; every other plug-in describes itself.
*/
namespace NodeDescription
{
/** Records the description the node's plug-in was made from. */
void remember (juce::AudioProcessorGraph::Node& node, const juce::PluginDescription& description);

/** The node's description; none for a node whose processor is no plug-in instance. A VST3 node
    that other code added to the graph, with nothing recorded, is asked after all. An LV2 plug-in's
    texts come with their characters, which the framework's LV2 hosting reads byte by byte.
*/
std::optional<juce::PluginDescription> of (const juce::AudioProcessorGraph::Node& node);

/** The name the canvas and the windows show for the processor: an LV2 plug-in's with its
    characters, any other's as it gives it.
*/
juce::String nameOf (const juce::AudioProcessor& processor);

/** Whether the framework's VST3 hosting hosts the instance. */
bool isVst3 (const juce::AudioPluginInstance& instance);

/** The instance's format name ("VST3", "LV2", "Internal"), without asking a VST3 plug-in. */
juce::String formatNameOf (const juce::AudioPluginInstance& instance);
} // namespace NodeDescription
