/*
 * Stores a plug-in description as a reference-counted object in a node's properties and reads it
 * back for VST3 nodes, which are detected through the instance's extensions visitor; other
 * plug-ins are asked for their description, and LV2 texts are decoded.
 */
#include "NodeDescription.h"

#include "Lv2Text.h"

namespace
{
const juce::Identifier descriptionProperty ("pluginDescription");

/** Holds the description in the node's properties, which the graph file never writes whole. */
struct RecordedDescription : public juce::ReferenceCountedObject
{
    explicit RecordedDescription (const juce::PluginDescription& d) : description (d) {}

    const juce::PluginDescription description;
};

struct Vst3Detector : public juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client&) override { isVst3 = true; }

    bool isVst3 = false;
};
} // namespace

namespace NodeDescription
{
void remember (juce::AudioProcessorGraph::Node& node, const juce::PluginDescription& description)
{
    // The var keeps the object alive through its reference count, and a second call replaces the
    // first record.
    node.properties.set (descriptionProperty, new RecordedDescription (description));
}

std::optional<juce::PluginDescription> of (const juce::AudioProcessorGraph::Node& node)
{
    const auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (node.getProcessor());

    if (instance == nullptr)
        return {};

    // A VST3 node with nothing recorded, or with another kind of object under that property, falls
    // through to asking the instance.
    if (isVst3 (*instance))
        if (const auto* recorded = dynamic_cast<const RecordedDescription*> (node.properties[descriptionProperty].getObject()))
            return recorded->description;

    auto description = instance->getPluginDescription();
    Lv2Text::repairDescription (description);
    return description;
}

juce::String nameOf (const juce::AudioProcessor& processor)
{
    if (const auto* instance = dynamic_cast<const juce::AudioPluginInstance*> (&processor))
        if (formatNameOf (*instance) == "LV2")
            return Lv2Text::decodeUtf8Bytes (processor.getName());

    return processor.getName();
}

bool isVst3 (const juce::AudioPluginInstance& instance)
{
    // Only a VST3 instance's getExtensions reaches visitVST3Client, so the flag stays false for
    // every other instance.
    Vst3Detector detector;
    instance.getExtensions (detector);
    return detector.isVst3;
}

juce::String formatNameOf (const juce::AudioPluginInstance& instance)
{
    // The name comes straight from the format class, so getPluginDescription is never called on a
    // VST3 instance.
    if (isVst3 (instance))
        return juce::VST3PluginFormat::getFormatName();

    return instance.getPluginDescription().pluginFormatName;
}
} // namespace NodeDescription
