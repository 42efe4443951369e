#pragma once

#include "document/PluginGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace host_testing
{
/** Adds the plug-in to the document as the canvas does and waits for its node; null if it never came. */
juce::AudioProcessorGraph::Node::Ptr addAndWait (PluginGraph& document, const juce::PluginDescription& description);

/** Adds an instance made in the test's process as a node of the document's graph. */
juce::AudioProcessorGraph::Node::Ptr addInstance (PluginGraph& document, std::unique_ptr<juce::AudioPluginInstance> instance);

/** Presses and releases the left button at a point of the component, as the window system does. */
void clickAt (juce::Component& component, juce::Point<int> localPoint);

/** Clicks the centre of the component. */
void click (juce::Component& component);

/** Presses the left button at a point of the component, drags by the offset and releases. */
void dragBy (juce::Component& component, juce::Point<int> localStart, juce::Point<int> offset);

/** The first component under root (root itself included) of the type, with the name if one is given. */
template <typename ComponentType>
ComponentType* findChild (juce::Component& root, const juce::String& name = {})
{
    if (auto* c = dynamic_cast<ComponentType*> (&root); c != nullptr && (name.isEmpty() || root.getName() == name))
        return c;

    for (auto* child : root.getChildren())
        if (auto* found = findChild<ComponentType> (*child, name))
            return found;

    return nullptr;
}

/** The window's editor, if the window shows one. */
juce::AudioProcessorEditor* editorOf (PluginWindow& window);
} // namespace host_testing
